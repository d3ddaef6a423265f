#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace tessaro {

class Messages;
class Shell;

// The program's version: major, minor, release, build.
struct FileVersion {
    int major = 0;
    int minor = 0;
    int release = 0;
    int build = 0;
};

// The version compiled into the program (the build's project version).
FileVersion getbuildinfo();

// "major.minor.release.build" in decimal, without leading zeros.
QString VersionText(const FileVersion& version);

// The about box: name, version and a link to the vendor site.
class Tfrmabout : public QDialog {
    Q_OBJECT
public:
    // The services must outlive the box; `messages` shows the address when
    // the desktop cannot open it.
    Tfrmabout(const QString& siteAddress, Shell& shell, Messages& messages, QWidget* parent = nullptr);

    QLabel* Image1;       // banner
    QLabel* Image2;       // program icon
    QLabel* Label1;       // "Tessaro  Application, Version"
    QLabel* Label6;       // the version
    QLabel* Label5;       // the vendor site address, as a link
    QPushButton* Button2; // "Close"

    void Label5Click();
    void Button2Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();

    QString siteAddress_;
    Shell& shell_;
    Messages& messages_;
};

} // namespace tessaro
