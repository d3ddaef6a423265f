/*
 * Filters the keys typed into a coordinate field and checks coordinate values against their
 * bounds. keyPressEvent checks each character of a key event against the field's current text with
 * CoordinateKeyAccepted and drops the whole event at the first refused one. focusOutEvent emits
 * exited after the base handling.
 */
#include "CoordinateEdit.h"

#include <QKeyEvent>

namespace tessaro {

bool CoordinateKeyAccepted(QChar typed, const QString& text)
{
    const char16_t c = typed.unicode();
    if (c == u'\b') return true;
    if (c >= u'0' && c <= u'9') return true;
    // A second "." or "-" is refused wherever the caret is: with "12.5" in the field, another "."
    // returns false.
    if (c == u'.') return !text.contains(QLatin1Char('.'));
    if (c == u'-') return !text.contains(QLatin1Char('-'));
    return false;
}

bool CoordinateInRange(CoordinateKind kind, double value)
{
    const double bound = kind == CoordinateKind::Latitude ? 90.0 : 180.0;
    // The comparison is strict: for a latitude, 89.99 passes while 90 and -90 fail; for a
    // longitude the bound is 180.
    return value > -bound && value < bound;
}

void CoordinateEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    // Ctrl, Meta or Alt combinations count as shortcuts and pass unfiltered even when they carry
    // text.
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
    // Only typed characters are filtered: editing keys, focus keys and
    // shortcuts such as copy and paste keep working.
    const bool editingKey =
        event->key() == Qt::Key_Delete || event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (!typed.isEmpty() && !shortcut && !editingKey) {
        for (const QChar c : typed) {
            if (!CoordinateKeyAccepted(c, text())) {
                // Accepting the event without calling the base handler drops it, so none of its
                // characters reach the field.
                event->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

void CoordinateEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) emit exited();
}

} // namespace tessaro
