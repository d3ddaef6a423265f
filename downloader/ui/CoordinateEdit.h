#pragma once

#include <QLineEdit>

namespace tessaro {

// The key filter of the coordinate fields: true when the character typed into
// a field holding `text` is kept. Digits, "." and "-" and backspace pass; a
// "." or "-" only when the text (selection included) holds none yet. Every
// other character, blanks, Enter and control characters included, is dropped.
bool CoordinateKeyAccepted(QChar typed, const QString& text);

enum class CoordinateKind { Latitude, Longitude };

// Latitudes lie strictly between -90 and 90, longitudes strictly between -180
// and 180; the bounds themselves are refused.
bool CoordinateInRange(CoordinateKind kind, double value);

// A text field for one coordinate: filters typed characters and says when the
// focus has left it. Pasted or programmatically set text is not filtered.
class CoordinateEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

signals:
    // The focus moved to another control of the program. Not emitted when
    // the whole window is deactivated or a menu pops up.
    void exited();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace tessaro
