/*
 * Compares, searches and sorts names loosely through an ICU collator set to primary strength with
 * shifted punctuation, so case, accents and symbols do not tell names apart. Each thread gets its
 * own collator from ThreadCollator, opened on first use and closed when the thread ends;
 * CNameLooseLess instead owns one that its copies share. When no collator could be opened, the
 * functions fall back to Qt's case-insensitive comparison or to lower-cased UTF-8 keys. Sort keys
 * compare bytewise in the same order as Strcoll, which SortNamesLoose builds on.
 */
#include "NameCompare.h"

#include "StoreLog.h"

#include <QRegularExpression>

#include <unicode/ucol.h>
#include <unicode/usearch.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

// Returns nullptr only when both the Japanese and the root collator fail to open; the caller owns
// the result and must ucol_close it. Attribute failures are only logged and the collator is still
// returned.
UCollator *OpenLooseCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    // The system locale is C here: the Japanese rules must be asked for by name.
    UCollator *coll = ucol_open("ja", &status);
    if (U_FAILURE(status) || !coll) {
        qCWarning(lcStore) << "ucol_open(ja) failed:" << u_errorName(status);
        // ICU calls do nothing when handed a failure status, so it must be reset before the second
        // attempt.
        status = U_ZERO_ERROR;
        coll = ucol_open("", &status);
        if (U_FAILURE(status))
            return nullptr;
    }
    // Primary strength makes "a", "A" and "á" equal; shifted handling makes spaces and punctuation
    // ignorable; normalization makes composed and decomposed forms equal.
    ucol_setStrength(coll, UCOL_PRIMARY);
    ucol_setAttribute(coll, UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, &status);
    ucol_setAttribute(coll, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    if (U_FAILURE(status))
        qCWarning(lcStore) << "collator attributes:" << u_errorName(status);
    return coll;
}

struct CollatorHolder
{
    UCollator *coll = OpenLooseCollator();
    ~CollatorHolder()
    {
        if (coll)
            ucol_close(coll);
    }
};

UCollator *ThreadCollator()
{
    // A failed open is cached as nullptr too, so that thread never retries it.
    thread_local CollatorHolder holder;
    return holder.coll;
}

const UChar *Utf16(const QString &s)
{
    return reinterpret_cast<const UChar *>(s.utf16());
}

int Sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int Strcoll(UCollator *coll, const QString &a, const QString &b)
{
    if (!coll)
        return Sign(QString::compare(a, b, Qt::CaseInsensitive));
    // Lengths are passed explicitly, so no terminator is needed; UCOL_EQUAL maps to 0.
    switch (ucol_strcoll(coll, Utf16(a), int32_t(a.size()), Utf16(b), int32_t(b.size()))) {
    case UCOL_LESS:
        return -1;
    case UCOL_GREATER:
        return 1;
    default:
        return 0;
    }
}

QByteArray SortKeyWith(UCollator *coll, const QString &name)
{
    if (!coll)
        return name.toLower().toUtf8();
    // First guess is four bytes per UTF-16 unit plus 16, e.g. 28 bytes for a three-character name.
    // ucol_getSortKey returns the full length including the final zero, so a larger value triggers
    // one second call.
    QByteArray key(qsizetype(name.size()) * 4 + 16, Qt::Uninitialized);
    int32_t needed = ucol_getSortKey(coll, Utf16(name), int32_t(name.size()),
                                     reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
    if (needed > key.size()) {
        key.resize(needed);
        needed = ucol_getSortKey(coll, Utf16(name), int32_t(name.size()),
                                 reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
    }
    // The key ends with a zero byte, which bytewise comparison does not need.
    key.resize(std::max(needed - 1, 0));
    return key;
}

} // namespace

int CompareNamesLoose(const QString &a, const QString &b)
{
    return Strcoll(ThreadCollator(), a, b);
}

bool ContainsNameLoose(const QString &haystack, const QString &needle)
{
    if (needle.isEmpty())
        return true;
    if (haystack.isEmpty())
        return false;
    UCollator *coll = ThreadCollator();
    if (!coll)
        return haystack.contains(needle, Qt::CaseInsensitive);
    UErrorCode status = U_ZERO_ERROR;
    UStringSearch *search
        = usearch_openFromCollator(Utf16(needle), int32_t(needle.size()), Utf16(haystack),
                                   int32_t(haystack.size()), coll, nullptr, &status);
    if (U_FAILURE(status) || !search) {
        // A needle made only of ignorable characters (symbols) cannot be searched for; like
        // an empty needle it matches.
        if (search)
            usearch_close(search);
        // An empty key means every character of the needle is ignorable.
        return SortKeyWith(coll, needle).isEmpty();
    }
    const int32_t pos = usearch_first(search, &status);
    usearch_close(search);
    if (U_FAILURE(status))
        return false;
    // No hit still matches when the needle consists only of ignorable characters, e.g. "!!".
    return pos != USEARCH_DONE || SortKeyWith(coll, needle).isEmpty();
}

bool MatchesNamePattern(const QString &name, const QString &pattern)
{
    // Without wildcards this is a plain case-insensitive substring test, not a collation match.
    if (!pattern.contains(u'*') && !pattern.contains(u'?'))
        return name.contains(pattern, Qt::CaseInsensitive);
    // Unanchored conversion lets the pattern match anywhere, so "a*c" matches "xabcx".
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                                    pattern, QRegularExpression::UnanchoredWildcardConversion),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(name).hasMatch();
}

// Opens the search once so that In can reuse it for many haystacks.
CLooseContains::CLooseContains(const QString &needle)
    : m_needle(needle)
{
    UCollator *coll = ThreadCollator();
    if (needle.isEmpty() || !coll) {
        m_matchesAll = needle.isEmpty();
        return;
    }
    // A text to search in is needed to open the search: the needle itself serves.
    UErrorCode status = U_ZERO_ERROR;
    // m_needle is used instead of the parameter because the search keeps pointing at the pattern
    // text for its whole life.
    m_search = usearch_openFromCollator(Utf16(m_needle), int32_t(m_needle.size()), Utf16(m_needle),
                                        int32_t(m_needle.size()), coll, nullptr, &status);
    if (U_FAILURE(status)) {
        if (m_search)
            usearch_close(m_search);
        m_search = nullptr;
        m_matchesAll = SortKeyWith(coll, needle).isEmpty();
    }
}

CLooseContains::~CLooseContains()
{
    if (m_search)
        usearch_close(m_search);
}

bool CLooseContains::In(const QString &haystack)
{
    if (m_matchesAll)
        return true;
    if (haystack.isEmpty())
        return false;
    if (!m_search)
        return ContainsNameLoose(haystack, m_needle);
    UErrorCode status = U_ZERO_ERROR;
    // Resetting the text restarts the search; the haystack only has to live until usearch_first
    // returns below.
    usearch_setText(m_search, Utf16(haystack), int32_t(haystack.size()), &status);
    // The fallback opens a fresh one-off search.
    if (U_FAILURE(status))
        return ContainsNameLoose(haystack, m_needle);
    const int32_t pos = usearch_first(m_search, &status);
    return U_SUCCESS(status) && pos != USEARCH_DONE;
}

QByteArray NameSortKey(const QString &name)
{
    return SortKeyWith(ThreadCollator(), name);
}

// Each key is computed once instead of twice per comparison.
void SortNamesLoose(QStringList &names)
{
    UCollator *coll = ThreadCollator();
    const qsizetype n = names.size();
    if (n < 2)
        return;
    // All keys in one buffer; each entry carries the key's first eight bytes as a number so
    // that most comparisons never touch the buffer.
    struct SEntry
    {
        quint64 prefix;
        qsizetype offset;
        qsizetype length;
        qsizetype index;
    };
    std::vector<SEntry> entries(n);
    std::vector<uint8_t> buffer;
    buffer.reserve(size_t(n) * 24);
    for (qsizetype i = 0; i < n; ++i) {
        const QString &name = names.at(i);
        const qsizetype offset = qsizetype(buffer.size());
        qsizetype room = name.size() * 4 + 16;
        // Entries store offsets, not pointers, because resizing may move the buffer.
        buffer.resize(size_t(offset + room));
        int32_t needed = 0;
        if (coll) {
            needed = ucol_getSortKey(coll, Utf16(name), int32_t(name.size()),
                                     buffer.data() + offset, int32_t(room));
            if (needed > room) {
                room = needed;
                buffer.resize(size_t(offset + room));
                needed = ucol_getSortKey(coll, Utf16(name), int32_t(name.size()),
                                         buffer.data() + offset, int32_t(room));
            }
        }
        // Without a collator needed stays 0, so every key is empty and the stable sort keeps the
        // input order.
        const qsizetype length = std::max<qsizetype>(needed - 1, 0); // without the final 0
        buffer.resize(size_t(offset + length));
        quint64 prefix = 0;
        // Packed big-endian so numeric order equals bytewise order; e.g. bytes 2A 31 give
        // 0x2A31000000000000.
        for (int k = 0; k < 8; ++k)
            prefix = (prefix << 8) | (k < length ? buffer[size_t(offset + k)] : 0);
        entries[size_t(i)] = {prefix, offset, length, i};
    }
    const uint8_t *keys = buffer.data();
    std::stable_sort(entries.begin(), entries.end(), [keys](const SEntry &x, const SEntry &y) {
        if (x.prefix != y.prefix)
            return x.prefix < y.prefix;
        // ICU keys contain no zero byte before the terminator, so equal prefixes with one key of
        // at most eight bytes mean the shorter key is a prefix of the longer and sorts first.
        if (x.length <= 8 || y.length <= 8)
            return x.length < y.length;
        // Only the bytes after the shared eight-byte prefix need comparing.
        const int c = std::memcmp(keys + x.offset + 8, keys + y.offset + 8,
                                  size_t(std::min(x.length, y.length) - 8));
        return c != 0 ? c < 0 : x.length < y.length;
    });
    QStringList sorted;
    sorted.reserve(n);
    for (const SEntry &e : entries)
        sorted.append(std::move(names[e.index]));
    names = std::move(sorted);
}

struct CNameLooseLess::Private
{
    // Owns a collator separate from the thread one.
    UCollator *coll = OpenLooseCollator();
    ~Private()
    {
        if (coll)
            ucol_close(coll);
    }
};

CNameLooseLess::CNameLooseLess()
    : d(std::make_shared<Private>())
{}
CNameLooseLess::~CNameLooseLess() = default;
// Copies (std::sort copies its comparator) share the collator; use one per thread.
CNameLooseLess::CNameLooseLess(const CNameLooseLess &other) = default;

bool CNameLooseLess::operator()(const QString &a, const QString &b) const
{
    return Strcoll(d->coll, a, b) < 0;
}

bool EqualNamesIgnoreCase(const QString &a, const QString &b)
{
    // Qt case folding only, so "é" and "e" stay different here.
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

int CompareNamesIgnoreCase(const QString &a, const QString &b)
{
    return Sign(QString::compare(a, b, Qt::CaseInsensitive));
}
