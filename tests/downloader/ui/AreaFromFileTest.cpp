// "Area from file…": a GeoJSON, KML or GPX file becomes the area, the
// coordinate fields its bounding box; typing in them makes it a rectangle
// again.
#include "UiTestSupport.h"

// Qt
#include <QAction>
#include <QInputDialog>
#include <QTest>

namespace tessaro::test {
namespace {

// A triangle whose last point repeats the first, with latitudes 46 to 46.3 and longitudes 7 to
// 7.25. Its bounding box is top 46.3, bottom 46, left 7, right 7.25, and its stored outer ring has
// 3 points, without the closing repeat.
const char kValley[] = R"({"type":"Polygon","coordinates":[[[7,46],[7.25,46],[7.1,46.3],[7,46]]]})";

// A GPX track of two points from 46,7 to 46.1,7.1 is a line, not an area, so the window asks for a
// corridor width.
const char kTrack[] = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg><trkpt lat=\"46\" lon=\"7\"/>"
                      "<trkpt lat=\"46.1\" lon=\"7.1\"/></trkseg></trk></gpx>\n";

class AreaFromFileTest : public MainWindowTest {
protected:
    // Picks the file in the dialog of "Area from file…".
    void choose(const std::string& name, const char* content)
    {
        // The file is written and its path queued as the file dialog's next answer before the
        // action runs, so the dialog is answered without a user.
        WriteFileBytes(sandbox.file(name), content);
        dialogs.fileAnswers.push_back(QString::fromStdString(sandbox.file(name)));
        window->AreaFromFile1->trigger();
    }
    // The fields are returned in the order top, bottom, left, right, which is the order the
    // expectations below use.
    std::vector<QString> coordinates() const
    {
        return {window->Edit3->text(), window->Edit1->text(), window->Edit2->text(), window->Edit4->text()};
    }
};

TEST_F(AreaFromFileTest, PolygonFileSetsTheBoundingBoxAndTypingDropsTheShape)
{
    TfrmTQP& w = open();
    choose("valley.geojson", kValley);
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].title, QStringLiteral("Area from file"));
    EXPECT_EQ(dialogs.fileRequests[0].filter, QStringLiteral("Areas (*.geojson *.json *.kml *.gpx)"));
    EXPECT_EQ(w.AreaFromFile1->text(), QStringLiteral("Area from file\u2026"));

    // These are the valley's extreme coordinates, printed without trailing zeros.
    EXPECT_EQ(coordinates(), (std::vector<QString>{"46.3", "46", "7", "7.25"}));
    ASSERT_TRUE(w.areaShape());
    ASSERT_EQ(w.areaShape()->polygons.size(), 1u);
    EXPECT_EQ(w.areaShape()->polygons[0].outer.size(), 3u);
    EXPECT_TRUE(messages.shown.empty());

    // Any keypress in a coordinate field makes the area the rectangle the fields describe, so the
    // shape is cleared.
    QTest::keyClick(w.Edit4, Qt::Key_5);
    EXPECT_FALSE(w.areaShape());
}

TEST_F(AreaFromFileTest, LinesAskForTheCorridorWidth)
{
    TfrmTQP& w = open();
    QString label;
    double offered = 0;
    const auto answered = ModalResponder::when<QInputDialog>([&](QInputDialog* width) {
        label = width->labelText();
        offered = width->doubleValue();
        width->setDoubleValue(2000);
        width->accept();
    });
    choose("walk.gpx", kTrack);
    ASSERT_TRUE(ModalResponder::answered(answered));
    EXPECT_EQ(label, QStringLiteral("The file holds lines. How far on each side of them should the area reach, "
                                    "in metres?"));
    // The dialog offers 500 m before the handler replaces it with 2,000.
    EXPECT_EQ(offered, 500);
    ASSERT_TRUE(w.areaShape());
    // 2,000 m (and the margin) north of the track's north end: 0.018 degrees.
    const double north = w.Edit3->text().toDouble();
    // The bounds bracket the result: at least 46.118, and at most 0.0006 degrees (about 67 m) more
    // for the margin.
    EXPECT_GT(north, 46.1 + 0.018);
    EXPECT_LT(north, 46.1 + 0.0186);
}

TEST_F(AreaFromFileTest, CancelledWidthOrDialogKeepsTheFields)
{
    TfrmTQP& w = open();
    w.Edit3->setText("1");
    // Rejecting the width ends the first choose() with no area. No file answer is queued after
    // that, so the second trigger's file dialog comes back without a file.
    const auto answered = ModalResponder::when<QInputDialog>([](QInputDialog* width) { width->reject(); });
    choose("walk.gpx", kTrack);
    ASSERT_TRUE(ModalResponder::answered(answered));
    window->AreaFromFile1->trigger(); // the dialog cancelled
    // Neither cancel touches the text typed before, and neither shows a box.
    EXPECT_EQ(w.Edit3->text(), QStringLiteral("1"));
    EXPECT_FALSE(w.areaShape());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(AreaFromFileTest, FileWithoutAnAreaIsSaidAndChangesNothing)
{
    TfrmTQP& w = open();
    w.Edit3->setText("1");
    // A single point has no extent, so the file holds no area, and the error names the file's full
    // path.
    choose("points.geojson", R"({"type":"Point","coordinates":[7,46]})");
    EXPECT_EQ(w.Edit3->text(), QStringLiteral("1"));
    EXPECT_FALSE(w.areaShape());
    EXPECT_EQ(messages.shown,
              (std::vector<Shown>{Box("Error", QString::fromStdString(sandbox.file("points.geojson")) +
                                                   " holds no area: no polygon, line, track or route was found "
                                                   "in it.")}));
}

// The project's shape file comes with Open Project; setAreaShape(nullopt)
// makes the area a rectangle again.
TEST_F(AreaFromFileTest, OpenProjectTakesTheProjectsShape)
{
    TfrmTQP& w = open();
    choose("valley.geojson", kValley);
    std::string error;
    // The valley shape is saved as Valley.tqp's project shape and then cleared, so only Open
    // Project can bring it back.
    ASSERT_TRUE(WriteProjectShape(sandbox.file("Valley.tqp"), *w.areaShape(), error)) << error;
    w.setAreaShape(std::nullopt);
    EXPECT_FALSE(w.areaShape());
    // Valley.tqp is overwritten as a plain project file. A shape still arrives after opening, so
    // the shape written above must be kept apart from this file.
    WriteFileBytes(sandbox.file("Valley.tqp"), "[Main]\r\nProject=Valley.tqp\r\n[Area]\r\nToplatitude=46.3\r\n");
    dialogs.fileAnswers.push_back(QString::fromStdString(sandbox.file("Valley.tqp")));
    w.OpenProject1->trigger();
    ASSERT_TRUE(w.areaShape());
    EXPECT_EQ(w.areaShape()->polygons.size(), 1u);
}

} // namespace
} // namespace tessaro::test
