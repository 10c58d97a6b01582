// SPDX-License-Identifier: MIT
#include "navigation/FileOrder.h"

#include <QChar>
#include <QStringView>

namespace {

bool isDecimalDigit(char16_t unit)
{
    return unit >= u'0' && unit <= u'9';
}

char16_t caseFolded(char16_t unit)
{
    if (unit < 0x80) {
        return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
    }
    // Folding one UTF-16 unit at a time: a lone surrogate folds to itself.
    return static_cast<char16_t>(QChar::toCaseFolded(static_cast<char32_t>(unit)));
}

int sign(qsizetype value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// The order without its tie-break: case-folded units, digit runs by value. Each name reads as a
// sequence of tokens (a folded unit, or a number) compared one by one, so this is a consistent
// preorder: a digit compared with any other unit gives the same answer whichever digit it is.
int compareIgnoringCaseAndDigitWidth(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char16_t ua = a[i].unicode();
        const char16_t ub = b[j].unicode();
        if (isDecimalDigit(ua) && isDecimalDigit(ub)) {
            // Leading zeros do not change a number's value.
            while (i < a.size() && a[i] == u'0') {
                ++i;
            }
            while (j < b.size() && b[j] == u'0') {
                ++j;
            }
            qsizetype endA = i;
            while (endA < a.size() && isDecimalDigit(a[endA].unicode())) {
                ++endA;
            }
            qsizetype endB = j;
            while (endB < b.size() && isDecimalDigit(b[endB].unicode())) {
                ++endB;
            }
            if (endA - i != endB - j) {
                return endA - i < endB - j ? -1 : 1;
            }
            for (; i < endA; ++i, ++j) {
                if (a[i] != b[j]) {
                    return a[i] < b[j] ? -1 : 1;
                }
            }
            continue;
        }
        const char16_t fa = caseFolded(ua);
        const char16_t fb = caseFolded(ub);
        if (fa != fb) {
            return fa < fb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    return sign((a.size() - i) - (b.size() - j));
}

}  // namespace

int PKWCompareFilenames(const QString &first, const QString &second)
{
    const int order = compareIgnoringCaseAndDigitWidth(first, second);
    if (order != 0) {
        return order;
    }
    return sign(QStringView(first).compare(QStringView(second), Qt::CaseSensitive));
}
