#pragma once

#include "AreaShape.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <optional>
#include <string>

class QEvent;
class QShowEvent;
class QFrame;
class QLineEdit;
class QPushButton;
class QWebEngineView;
class QWidget;

namespace tessaro {

// The main window's four coordinate fields, which "Get Square" writes.
// The window does not own them; they must outlive it.
struct CoordinateFields {
    QLineEdit* topLatitude = nullptr;    // "Top Latitude"
    QLineEdit* leftLongitude = nullptr;  // "Left Longitude"
    QLineEdit* bottomLatitude = nullptr; // "Bottom Latitude"
    QLineEdit* rightLongitude = nullptr; // "Right Longitude"
};

// What "Get Square" took besides the corners.
struct SelectedArea {
    // False when the window closed without "Get Square" taking an area.
    bool taken = false;
    // The polygon drawn on the page; nothing when the area is a rectangle.
    std::optional<AreaShape> shape;
};

// "Select Area": the map page of the vendor site in an embedded browser.
// The user marks a rectangle or draws a polygon on the page; "Get Square"
// copies the page's two corner texts (a polygon's bounding box) into the
// coordinate fields, keeps the polygon for selected() and closes the window. Made anew
// for each use and shown modally (ShowSelectAreaWindow). GUI thread only.
class TfrmSelarea : public QDialog {
    Q_OBJECT

public:
    // optionsFile: the downloader's "Tessaro.ini", whose `site`, `tilehost`
    // and tile source (`tileurl`, `subdomains`) the window reads each time it
    // loads the page; programFolder:
    // the folder holding the running program, where the bundled site is
    // looked for when `site` is not set.
    TfrmSelarea(const CoordinateFields& target, std::string optionsFile, std::string programFolder,
                QWidget* parent = nullptr);
    ~TfrmSelarea() override;

    const SelectedArea& selected() const { return selected_; }

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void FormActivate();
    void Button2Click();
    void getSquare();
    std::optional<QStringList> readCornerTexts();

    QPointer<QLineEdit> topLatitude_;
    QPointer<QLineEdit> leftLongitude_;
    QPointer<QLineEdit> bottomLatitude_;
    QPointer<QLineEdit> rightLongitude_;
    std::string optionsFile_;
    std::string programFolder_;
    SelectedArea selected_;

    bool lostToOwnWindow_ = false;
    bool readingSquare_ = false;

    QWidget* Panel1 = nullptr;
    QPushButton* Button2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QFrame* Panel2 = nullptr;
    QWebEngineView* WebBrowser1 = nullptr;
};

// "Sel Area": creates a new area-selection window over `parent`, shows it
// modally and returns what it took when it has closed; the fields may then
// hold new texts.
SelectedArea ShowSelectAreaWindow(QWidget* parent, const CoordinateFields& target, const std::string& optionsFile,
                                  const std::string& programFolder);

} // namespace tessaro
