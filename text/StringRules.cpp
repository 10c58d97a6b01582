// SPDX-License-Identifier: MIT
#include "text/StringRules.h"

#include <QStringView>

namespace {

// The next occurrence of target in text at or after from, or -1. Candidates are found by the
// target's first character, which QStringView looks for with vector instructions.
qsizetype findFrom(QStringView text, QStringView target, qsizetype from)
{
    const QChar first = target.front();
    const qsizetype lastStart = text.size() - target.size();
    while (from <= lastStart) {
        const qsizetype candidate = text.indexOf(first, from);
        if (candidate < 0 || candidate > lastStart) {
            return -1;
        }
        if (text.sliced(candidate, target.size()) == target) {
            return candidate;
        }
        from = candidate + 1;
    }
    return -1;
}

}  // namespace

qsizetype PKWReplaceAll(QString &string, const QString &target, const QString &replacement)
{
    const qsizetype targetLength = target.size();
    if (targetLength == 0) {
        return 0;
    }
    const QStringView source(string);
    qsizetype hit = findFrom(source, target, 0);
    if (hit < 0) {
        return 0;  // The common case: leave the string and its buffer alone.
    }

    QString result;
    // Exact when the replacement is no longer than the target; otherwise the buffer grows
    // geometrically, which keeps the pass linear.
    result.reserve(replacement.size() <= targetLength ? source.size()
                                                      : source.size() + replacement.size());
    qsizetype count = 0;
    qsizetype copiedUpTo = 0;
    while (hit >= 0) {
        result.append(source.sliced(copiedUpTo, hit - copiedUpTo));
        result.append(replacement);
        ++count;
        copiedUpTo = hit + targetLength;
        hit = findFrom(source, target, copiedUpTo);
    }
    result.append(source.sliced(copiedUpTo));
    string = std::move(result);
    return count;
}
