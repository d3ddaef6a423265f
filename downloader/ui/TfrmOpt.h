#pragma once

// Qt
#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;
class QTabWidget;

namespace tessaro {

class FileDialogs;
class Messages;
class UpDown;

// The options dialog: the default project name, zoom level and save path
// that the main window takes from the options file. It writes the options
// file on "Ok" and never reads it, so it always opens with its own initial
// values.
class TfrmOpt : public QDialog {
    Q_OBJECT
public:
    // The services must outlive the dialog.
    TfrmOpt(std::string optionsFile, Messages& messages, FileDialogs& fileDialogs, QWidget* parent = nullptr);

    QTabWidget* PageControl1;
    QLineEdit* Edit1; // default project name
    QLineEdit* Edit2; // default zoom level (read-only, changed by UpDown1)
    UpDown* UpDown1;
    QLineEdit* Edit3;     // default path to save
    QPushButton* Button1; // "..."
    QPushButton* Button2; // "Ok"
    QPushButton* Button3; // "Cancel"

    void Button1Click();
    void Button2Click();
    void Button3Click();

protected:
    // Neither button is the dialog's default or cancel button: Enter and Esc
    // press nothing.
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::string optionsFile_;
    Messages& messages_;
    FileDialogs& fileDialogs_;
};

} // namespace tessaro
