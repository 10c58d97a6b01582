// SPDX-License-Identifier: MIT
#include "text/StringRules.h"

#include <QStringView>

qsizetype PKWReplaceAll(QString &string, const QString &target, const QString &replacement)
{
    const qsizetype targetLength = target.size();
    if (targetLength == 0) {
        return 0;
    }
    qsizetype hit = string.indexOf(target, 0, Qt::CaseSensitive);
    if (hit < 0) {
        return 0;  // The common case: leave the string and its buffer alone.
    }

    const QStringView source(string);
    QString result;
    // Exact when the replacement is no longer than the target; otherwise one regrowth at most
    // per doubling, which keeps the pass linear.
    result.reserve(replacement.size() <= targetLength ? source.size()
                                                      : source.size() + replacement.size());
    qsizetype count = 0;
    qsizetype copiedUpTo = 0;
    while (hit >= 0) {
        result.append(source.sliced(copiedUpTo, hit - copiedUpTo));
        result.append(replacement);
        ++count;
        copiedUpTo = hit + targetLength;
        hit = source.indexOf(target, copiedUpTo, Qt::CaseSensitive);
    }
    result.append(source.sliced(copiedUpTo));
    string = std::move(result);
    return count;
}
