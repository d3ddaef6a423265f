#include "CornerText.h"

#include <algorithm>

namespace tessaro {

namespace {

// Blanks are spaces and control characters, as the page may wrap its text
// in line breaks or tabs.
bool isBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

QString trimmedOfBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isBlank(text[first]))
        ++first;
    while (last > first && isBlank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

// Characters from..to, counted from 1; a start before 1 counts as 1.
QString characters(const QString& text, qsizetype from, qsizetype to)
{
    from = std::max<qsizetype>(from, 1);
    to = std::min(to, text.size());
    if (to < from) return QString();
    return text.mid(from - 1, to - from + 1);
}

} // namespace

CornerParts SplitCornerText(const QString& text)
{
    const QString trimmed = trimmedOfBlanks(text);
    const qsizetype n = trimmed.size();
    const qsizetype p = trimmed.indexOf(QLatin1Char(',')) + 1; // 0 without a ","
    return CornerParts{characters(trimmed, 2, p - 1), characters(trimmed, p + 1, n - 1)};
}

} // namespace tessaro
