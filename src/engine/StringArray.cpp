#include "StringArray.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void ThrowIndex(const char* what, qint64 index, qsizetype size) {
    throw std::out_of_range(std::string(what) + ": index " + std::to_string(index) +
                            " outside an array of " + std::to_string(size) + " elements");
}

// Throws unless [first, first + count) lies inside [0, size). An empty or
// negative count touches nothing and is always accepted.
void CheckRange(const char* what, qint64 first, qint64 count, qsizetype size) {
    if (count <= 0)
        return;
    if (first < 0)
        ThrowIndex(what, first, size);
    if (first + count > size)
        ThrowIndex(what, first + count - 1, size);
}

// The size a copy target grows to: at + count + 1 when it holds fewer.
qsizetype GrownSize(qsizetype size, qint64 at, qint64 count) {
    const qint64 wanted = at + count + 1;
    return wanted > size ? static_cast<qsizetype>(wanted) : size;
}

} // namespace

const QString& StringAt(const CStringArray& arr, qsizetype index) {
    if (index < 0 || index >= arr.size())
        ThrowIndex("StringAt", index, arr.size());
    return arr.at(index);
}

QString& StringAt(CStringArray& arr, qsizetype index) {
    if (index < 0 || index >= arr.size())
        ThrowIndex("StringAt", index, arr.size());
    return arr[index];
}

int FindString(const CStringArray& arr, QStringView s) {
    const qsizetype n = arr.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (arr.at(i) == s)
            return static_cast<int>(i);
    }
    return -1;
}

int ParseSmallNumber(QStringView s, int defaultValue) {
    const qsizetype n = s.size();
    if (n < 1 || n > 2)
        return defaultValue;
    qsizetype i = 0;
    while (i < n && s.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (s.at(i) == u'+' || s.at(i) == u'-')) {
        negative = s.at(i) == u'-';
        ++i;
    }
    int value = 0;
    while (i < n && s.at(i) >= u'0' && s.at(i) <= u'9') {
        value = value * 10 + (s.at(i).unicode() - u'0');
        ++i;
    }
    return negative ? -value : value;
}

bool CopyStrings(CStringArray& target, int at, const CStringArray& source, int count) {
    return CopyStringRange(target, at, source, 0, count);
}

bool CopyStringRange(CStringArray& target, int at, const CStringArray& source, int from,
                     int count) {
    const qsizetype newSize = GrownSize(target.size(), at, count);
    // Check everything before changing anything. When source is target, the
    // source is read after the growth, as the copy order implies.
    CheckRange("CopyStringRange target", at, count, newSize);
    CheckRange("CopyStringRange source", from, count, &source == &target ? newSize : source.size());
    if (newSize > target.size())
        target.resize(newSize);
    for (int i = 0; i < count; ++i) {
        // Take a counted copy first: source may be target.
        QString value = source.at(from + i);
        target[at + i] = std::move(value);
    }
    return true;
}

bool FillStrings(CStringArray& arr, int at, int count, const QString& s) {
    CheckRange("FillStrings", at, count, arr.size());
    if (count <= 0)
        return true;
    const QString value = s; // s may be an element of arr
    QString* d = arr.data();
    for (int i = 0; i < count; ++i)
        d[at + i] = value;
    return true;
}

int MoveStrings(CStringArray& arr, int to, int from, int count) {
    CheckRange("MoveStrings target", to, count, arr.size());
    CheckRange("MoveStrings source", from, count, arr.size());
    if (count <= 0 || to == from)
        return count;
    QString* d = arr.data();
    for (int i = 0; i < count; ++i)
        d[to + i] = d[from + i];
    return count;
}

bool SortNoCase(CStringArray& arr) {
    // Repeated passes of adjacent swaps of strictly greater
    // neighbours end in the stable ascending order, which is what a stable sort
    // with the same comparison gives.
    std::stable_sort(arr.begin(), arr.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return true;
}
