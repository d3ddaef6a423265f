#pragma once

// Qt
#include <QWidget>

#include <functional>
#include <memory>

namespace tessaro::test {

// Runs `act` on the next modal window of type T once it is open (inside its
// own event loop), waiting up to a few seconds. The result says whether it ran.
// Arm it just before the command that opens the window: it starts looking at
// the next turn of an event loop.
class ModalResponder {
public:
    template <typename T> static std::shared_ptr<bool> when(std::function<void(T*)> act)
    {
        return arm([act](QWidget* modal) {
            if (auto* wanted = qobject_cast<T*>(modal)) {
                act(wanted);
                return true;
            }
            return false;
        });
    }

    // Lets events run until the act of `when` has run, for windows opened
    // without a loop of their own (QDialog::open): the command that opens
    // them returns at once. True when it ran.
    static bool answered(const std::shared_ptr<bool>& done);

private:
    static std::shared_ptr<bool> arm(std::function<bool(QWidget*)> tryAct);
};

} // namespace tessaro::test
