#pragma once

// Qt
#include <QPointer>
#include <QString>
// QPointer<QWidget> needs the whole class.
#include <QWidget>

namespace tessaro {

// Every message box of the three programs. Windows never open a box
// themselves: the program hands them the real boxes, tests hand a recorder,
// and no test waits for a person. Called on the GUI thread only.
class Messages {
public:
    virtual ~Messages() = default;

    // A modal box with the title, the text and one OK button, no icon.
    virtual void show(const QString& title, const QString& text) = 0;
    // The platform's standard warning dialog: title "Warning", warning icon,
    // one OK button.
    virtual void warning(const QString& text) = 0;
    // The general error report (see ReportErrors): a box titled with the
    // program's name, showing what escaped a handler.
    virtual void reportError(const QString& text) = 0;
    // A modal question with Yes and No buttons (No the default, so a stray
    // Enter starts nothing big); true for Yes.
    virtual bool ask(const QString& title, const QString& text) = 0;
    // The same question with Yes the default, for what the user has just
    // asked for (closing a window during a job): Enter answers Yes.
    virtual bool confirm(const QString& title, const QString& text) { return ask(title, text); }
};

// Real message boxes, modal over the parent window.
class QtMessages : public Messages {
public:
    // The icon of the general error report's box; each program keeps its own.
    enum class ReportIcon { None, Error };

    explicit QtMessages(ReportIcon reportIcon = ReportIcon::None) : reportIcon_(reportIcon) {}

    // The window the boxes open over; none (or a closed one) centres them on
    // the screen.
    void setParent(QWidget* parent) { parent_ = parent; }

    void show(const QString& title, const QString& text) override;
    void warning(const QString& text) override;
    // Titled with QCoreApplication::applicationName().
    void reportError(const QString& text) override;
    bool ask(const QString& title, const QString& text) override;
    bool confirm(const QString& title, const QString& text) override;

private:
    QPointer<QWidget> parent_;
    ReportIcon reportIcon_;
};

} // namespace tessaro
