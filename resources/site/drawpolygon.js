// Draws a polygon on a Leaflet map: each click sets a corner, a dashed line
// follows the pointer from the last one, and a double-click (or a click on
// the first corner) closes the polygon. Escape drops the corners set so far.
// Plain Leaflet, no other library: the page works without the network.
(function () {
  "use strict";

  // A double-click's second click lands within a few pixels of its first:
  // no new corner.
  var SAME_CORNER_PIXELS = 4;
  var FIRST_CORNER_PIXELS = 8;
  var DOUBLE_CLICK_MS = 500;

  // options.done(corners): called with the closed polygon's corners (three
  // or more L.LatLng, the first not repeated); options.stopped(): called
  // when drawing ends without a polygon; options.place(latlng): where a
  // clicked point goes (clamped to the map, say); options.style: the line's.
  window.PolygonDrawing = function (map, options) {
    var corners = [];
    var cornerPoints = [];
    var line = null;
    var active = false;

    function show(pointer) {
      var points = corners.slice();
      if (pointer) points.push(pointer);
      if (line) {
        line.setLatLngs(points);
      } else {
        line = L.polyline(points, L.extend({ dashArray: "6 4", interactive: false }, options.style)).addTo(map);
      }
    }

    function clear() {
      corners = [];
      cornerPoints = [];
      if (line) {
        map.removeLayer(line);
        line = null;
      }
    }

    function finish() {
      if (corners.length < 3) return;
      var polygon = corners.slice();
      end();
      options.done(polygon);
    }

    function onClick(event) {
      var point = event.containerPoint;
      var last = cornerPoints[cornerPoints.length - 1];
      // A click on the last corner again (a double-click's second click) or
      // on the first one closes the polygon.
      if (last && point.distanceTo(last) < SAME_CORNER_PIXELS) {
        finish();
        return;
      }
      if (corners.length >= 3 && point.distanceTo(cornerPoints[0]) < FIRST_CORNER_PIXELS) {
        finish();
        return;
      }
      corners.push(options.place(event.latlng));
      cornerPoints.push(point);
      show(null);
    }

    // Where the browser tells a double-click apart, its second click has
    // closed the polygon already; this is for those that do not send it.
    function onDoubleClick(event) {
      L.DomEvent.stop(event);
      finish();
    }

    function onMove(event) {
      if (corners.length) show(options.place(event.latlng));
    }

    function onKey(event) {
      if (event.key !== "Escape") return;
      end();
      options.stopped();
    }

    function end() {
      if (!active) return;
      active = false;
      clear();
      map.off("click", onClick);
      map.off("dblclick", onDoubleClick);
      map.off("mousemove", onMove);
      document.removeEventListener("keydown", onKey);
      // The browser's double-click event follows the click that closed the
      // polygon; it must not zoom the map.
      window.setTimeout(function () {
        if (!active) map.doubleClickZoom.enable();
      }, DOUBLE_CLICK_MS);
    }

    return {
      start: function () {
        if (active) return;
        active = true;
        clear();
        // The closing double-click must not zoom the map.
        map.doubleClickZoom.disable();
        map.on("click", onClick);
        map.on("dblclick", onDoubleClick);
        map.on("mousemove", onMove);
        document.addEventListener("keydown", onKey);
      },
      stop: end,
      active: function () { return active; }
    };
  };
})();
