#pragma once

// Local
#include "TileProbe.h"
#include "TileSource.h"

// Qt
#include <QDialog>
#include <QImage>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace tessaro {

class FileDialogs;
class Messages;
class UpDown;

// Where the "Test" button of the tile source fetches its one tile.
struct TilePoint {
    int zoom = 1;
    double latitude = 0;
    double longitude = 0;
};

// The centre of the main window's area at its zoom level (clamped to 1-20),
// from the texts of its fields; latitude 0, longitude 0 at zoom 1 when any of
// them is not a number, so that a half-typed area still gives a tile to test.
TilePoint TilePointOfArea(const QString& topLatitude, const QString& bottomLatitude, const QString& leftLongitude,
                          const QString& rightLongitude, const QString& zoom);

// The options dialog. Its first tab holds the default project name, zoom
// level and save path that the main window takes from the options file, and
// opens with them as stored (its own initial values where none are). The
// second tab, "Tile source", opens with the tile-source keys as the options
// file holds them, and can fetch one tile with the values typed there. Both
// tabs are written on "Ok".
class TfrmOpt : public QDialog {
    Q_OBJECT
public:
    // The services must outlive the dialog. `testPoint` is where "Test"
    // fetches its tile.
    TfrmOpt(std::string optionsFile, Messages& messages, FileDialogs& fileDialogs, TilePoint testPoint = {},
            QWidget* parent = nullptr);
    // A test still running is cancelled and its thread waited for, a few
    // seconds at most.
    ~TfrmOpt() override;

    QTabWidget* PageControl1;
    QLineEdit* Edit1; // default project name
    QLineEdit* Edit2; // default zoom level (read-only, changed by UpDown1)
    UpDown* UpDown1;
    QLineEdit* Edit3;     // default path to save
    QPushButton* Button1; // "..."
    QPushButton* Button2; // "Ok"
    QPushButton* Button3; // "Cancel"

    // The "Tile source" tab.
    QWidget* TileSourcePage;
    QLineEdit* TileUrlEdit;    // `tileurl`; empty: the default service
    QLineEdit* SubdomainsEdit; // `subdomains`, comma-separated
    QLineEdit* UserAgentEdit;  // `useragent`; empty: kDefaultUserAgent
    QLineEdit* RefererEdit;    // `referer`
    QSpinBox* ThreadsSpin;     // `threads`, 1-26
    QDoubleSpinBox* RateSpin;  // `maxrate`, requests a second, 0: no limit
    QSpinBox* RetriesSpin;     // `retries`, 0-10
    QLineEdit* ProxyEdit;      // `proxy`; empty: the environment's
    QSpinBox* RefreshSpin;     // `refreshdays`, 0: never
    QPushButton* TestButton;   // "Test"
    QPushButton* ImportButton; // "Import...": fills the fields from a definition
    QLabel* TestTile;          // the tile fetched by "Test"
    QLabel* TestResult;        // the address asked, or what went wrong

    const TilePoint& testPoint() const { return testPoint_; }
    // The tile source as the second tab shows it now.
    TileSource tileSource() const;
    // Whether a test is running.
    bool testing() const { return probe_.valid(); }

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void TestButtonClick();
    void ImportButtonClick();

protected:
    // Neither button is the dialog's default or cancel button: Enter and Esc
    // press nothing.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // What the test thread hands back: the probe and its tile decoded.
    struct ProbeOutcome {
        TileProbe probe;
        QImage tile;
    };

    QWidget* makeTileSourcePage();
    void showTileSource(const TileSource& source);
    void showTestFailure(const std::string& url, const std::string& failure);
    void collectProbe();
    void endTest();

    std::string optionsFile_;
    Messages& messages_;
    FileDialogs& fileDialogs_;
    TilePoint testPoint_;
    // The second tab as it opened: unchanged, "Ok" leaves the tile-source keys
    // as they are, so the first tab alone writes what it always wrote.
    TileSource openedWith_;
    std::future<ProbeOutcome> probe_;
    std::thread testThread_;
    std::shared_ptr<std::atomic<bool>> testCancelled_;
    QTimer* probeTimer_ = nullptr;
};

} // namespace tessaro
