#pragma once

#include <QString>

namespace tessaro {

// The message boxes of the combine window. The program shows real boxes;
// tests record what would have been shown, so nothing waits for a person.
class Messages {
public:
    virtual ~Messages() = default;
    // A modal box with the title, the text, one OK button and no icon.
    virtual void show(const QString& title, const QString& text) = 0;
};

class QtMessages : public Messages {
public:
    void show(const QString& title, const QString& text) override;
};

} // namespace tessaro
