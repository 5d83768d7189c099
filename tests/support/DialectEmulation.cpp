/*
 * Rewrites the SQL Server dialect's statement texts into forms SQLite accepts, and can record each
 * distinct text as the program wrote it. Each text first has its noted concat joins swapped in,
 * held longest first under a lock. It is then lexed into tokens, rewritten token by token, and its
 * TOPs are moved to LIMITs before the tokens are joined back. Recording writes one JSON line per
 * new text to a file of the process's own, unless an UnrecordedStatements lives.
 * InstallDialectEmulationFromEnvironment sets the record folder before it installs the pair, so
 * the first statement mapped already sees it.
 */
#include "DialectEmulation.h"

#include "Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <vector>

namespace {

// ---------------------------------------------------------------- tokens

struct Token {
    // Text is a '…' literal, NText an N'…' literal, Quoted a "…" or […] name, and Other a single
    // character (or the LIMIT text that moveTops inserts).
    enum Kind { Space, Word, Text, NText, Quoted, Comment, Other } kind;
    QString text;
};

bool wordChar(QChar c)
{
    // Characters above 0x7F count as word characters, so the Chinese table and column names lex as
    // whole words; a dotted name is still two words with a '.' between.
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c.unicode() > 0x7F;
}

// Splits a statement into words, literals, quoted names, comments, blanks and single other characters.
std::vector<Token> lex(const QString &s)
{
    std::vector<Token> out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    // Returns the index just past the closing character, or n when the text ends unclosed; a
    // doubled quote is skipped as part of the text, so from 0 in 'a''b' it returns 6, while ']'
    // ends at its first occurrence.
    auto quotedUntil = [&](qsizetype from, QChar close) {
        qsizetype j = from + 1;
        while (j < n) {
            if (s[j] == close) {
                if (close != u']' && j + 1 < n && s[j + 1] == close) { // doubled: stands for itself
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    };
    while (i < n) {
        const QChar c = s[i];
        qsizetype j = i + 1;
        Token::Kind kind = Token::Other;
        if (c.isSpace()) {
            while (j < n && s[j].isSpace())
                ++j;
            kind = Token::Space;
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            // The comment stops before its newline, which then lexes as a blank.
            j = s.indexOf(u'\n', i);
            j = j < 0 ? n : j;
            kind = Token::Comment;
        } else if (c == u'\'') {
            j = quotedUntil(i, u'\'');
            kind = Token::Text;
        } else if ((c == u'N' || c == u'n') && i + 1 < n && s[i + 1] == u'\'') {
            j = quotedUntil(i + 1, u'\'');
            kind = Token::NText;
        } else if (c == u'"' || c == u'[') {
            j = quotedUntil(i, c == u'"' ? u'"' : u']');
            kind = Token::Quoted;
        } else if (wordChar(c)) {
            while (j < n && wordChar(s[j]))
                ++j;
            kind = Token::Word;
        }
        // Every character lands in exactly one token and j is always past i, so joining the tokens
        // gives the input back unchanged.
        out.push_back({kind, s.mid(i, j - i)});
        i = j;
    }
    return out;
}

bool isWord(const Token &t, const char *word)
{
    return t.kind == Token::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool isChar(const Token &t, char16_t c)
{
    return t.kind == Token::Other && t.text.size() == 1 && t.text[0] == c;
}

bool blank(const Token &t)
{
    return t.kind == Token::Space || t.kind == Token::Comment;
}

// The index of the next token after i that is not blank (tokens.size() when none).
size_t nextSolid(const std::vector<Token> &tokens, size_t i)
{
    for (++i; i < tokens.size(); ++i)
        if (!blank(tokens[i]))
            return i;
    return tokens.size();
}

// Whether the solid tokens from i on are these words and characters (a one-character entry is a character).
bool followedBy(const std::vector<Token> &tokens, size_t i, std::initializer_list<const char *> pieces, size_t *end)
{
    if (i >= tokens.size())
        return false;
    // Matching starts at i itself when it is solid, otherwise at the next solid token.
    size_t at = blank(tokens[i]) ? nextSolid(tokens, i) : i;
    size_t last = at;
    for (const char *piece : pieces) {
        if (at >= tokens.size())
            return false;
        // A one-character piece that is not a letter, such as "(", matches a single-character
        // token; every other piece matches a word regardless of case.
        const bool match = qstrlen(piece) == 1 && !std::isalpha(static_cast<unsigned char>(piece[0]))
                               ? isChar(tokens[at], char16_t(piece[0]))
                               : isWord(tokens[at], piece);
        if (!match)
            return false;
        last = at;
        at = nextSolid(tokens, at);
    }
    *end = last + 1;
    return true;
}

QString join(const std::vector<Token> &tokens)
{
    QString out;
    for (const Token &t : tokens)
        out += t.text;
    return out;
}

// ---------------------------------------------------------------- the mapping

struct Joins {
    QMutex lock;
    // SQL Server text → embedded text, kept longest first: a join that holds another is replaced first, and its
    // embedded form still holds the inner one's SQL Server text, replaced next.
    QList<std::pair<QString, QString>> known;
    // Texts already noted; a second note of the same SQL Server text is ignored, so the first
    // embedded form stays.
    QSet<QString> seen;
};

Joins &joins()
{
    static Joins j;
    return j;
}

QString replaceJoins(QString text)
{
    Joins &j = joins();
    const QMutexLocker hold(&j.lock);
    for (const auto &[sqlServer, embedded] : std::as_const(j.known))
        if (text.contains(sqlServer))
            text.replace(sqlServer, embedded);
    return text;
}

// Moves each SELECT TOP n's limit to the end of its SELECT; false when a SELECT with TOP is followed by a UNION,
// INTERSECT or EXCEPT (its LIMIT would then bind to the whole compound).
bool moveTops(std::vector<Token> &tokens)
{
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!isWord(tokens[i], "SELECT"))
            continue;
        size_t top = nextSolid(tokens, i);
        if (top < tokens.size() && (isWord(tokens[top], "DISTINCT") || isWord(tokens[top], "ALL")))
            top = nextSolid(tokens, top);
        if (top >= tokens.size() || !isWord(tokens[top], "TOP"))
            continue;
        // With SELECT TOP 5 a FROM t, count is the 5 and countEnd the blank after it; the result
        // is SELECT a FROM t LIMIT 5.
        size_t count = nextSolid(tokens, top);
        size_t countEnd = count + 1;
        QString n;
        // In the form TOP (n), only a single token may stand between the parentheses.
        if (count < tokens.size() && isChar(tokens[count], u'(')) { // TOP (n)
            const size_t inner = nextSolid(tokens, count);
            const size_t close = inner < tokens.size() ? nextSolid(tokens, inner) : tokens.size();
            if (close >= tokens.size() || !isChar(tokens[close], u')'))
                return false;
            n = tokens[inner].text;
            countEnd = close + 1;
        } else if (count < tokens.size() && tokens[count].kind == Token::Word) {
            n = tokens[count].text;
        } else {
            // Anything after TOP other than a word or (n) cannot be moved.
            return false;
        }
        // The end of this SELECT: the parenthesis that closes the one it stands in, or the statement's end (before a
        // closing semicolon).
        int depth = 0;
        size_t end = countEnd;
        for (; end < tokens.size(); ++end) {
            if (isChar(tokens[end], u'('))
                ++depth;
            else if (isChar(tokens[end], u')') && --depth < 0)
                break;
            else if (depth == 0 && isChar(tokens[end], u';'))
                break;
            else if (depth == 0
                     && (isWord(tokens[end], "UNION") || isWord(tokens[end], "INTERSECT")
                         || isWord(tokens[end], "EXCEPT")))
                return false;
        }
        // Blanks before the end are stepped over, so the LIMIT follows the last solid token and
        // the blanks stay after it.
        while (end > countEnd && tokens[end - 1].kind == Token::Space)
            --end;
        // Inserted before the erase: the insertion point is at or after eraseEnd, so top and
        // countEnd still index the same tokens.
        tokens.insert(tokens.begin() + qsizetype(end), Token{Token::Other, QStringLiteral(" LIMIT ") + n});
        // TOP n and the blank after it go.
        size_t eraseEnd = countEnd;
        if (eraseEnd < tokens.size() && tokens[eraseEnd].kind == Token::Space)
            ++eraseEnd;
        tokens.erase(tokens.begin() + qsizetype(top), tokens.begin() + qsizetype(eraseEnd));
    }
    return true;
}

QString mapText(const QString &text)
{
    // Joins are swapped on the raw text before lexing.
    std::vector<Token> tokens = lex(replaceJoins(text));
    std::vector<Token> out;
    out.reserve(tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
        Token &t = tokens[i];
        size_t end = 0;
        if (t.kind == Token::NText) {
            out.push_back({Token::Text, t.text.mid(1)});
        } else if (isWord(t, "LEN") && followedBy(tokens, i + 1, {"("}, &end)) {
            out.push_back({Token::Word, QStringLiteral("length")});
        } else if (isWord(t, "WITH") && followedBy(tokens, i + 1, {"(", "UPDLOCK", ",", "HOLDLOCK", ")"}, &end)) {
            while (!out.empty() && out.back().kind == Token::Space) // the blank before it goes too
                out.pop_back();
            i = end - 1;
        } else if (isWord(t, "decimal") && followedBy(tokens, i + 1, {"("}, &end)) {
            size_t close = end;
            while (close < tokens.size() && !isChar(tokens[close], u')'))
                ++close;
            out.push_back({Token::Word, QStringLiteral("REAL")});
            i = close;
        } else if (isWord(t, "SAVE") && followedBy(tokens, i + 1, {"TRANSACTION"}, &end)) {
            out.push_back({Token::Word, QStringLiteral("SAVEPOINT")});
            i = end - 1;
        } else if (isWord(t, "ROLLBACK") && followedBy(tokens, i + 1, {"TRANSACTION"}, &end)
                   && nextSolid(tokens, end - 1) < tokens.size()) {
            out.push_back({Token::Word, QStringLiteral("ROLLBACK TO SAVEPOINT")});
            i = end - 1;
        } else {
            out.push_back(std::move(t));
        }
    }
    // On failure the original text comes back, without even the joins swapped, so the embedded
    // database refuses it.
    if (!moveTops(out)) {
        qWarning("Cannot run this SQL Server statement on the embedded database: %s", qPrintable(text));
        return text;
    }
    return join(out);
}

// ---------------------------------------------------------------- recording

struct Recorder {
    QMutex lock;
    // Empty means no recording; set only by InstallDialectEmulationFromEnvironment.
    QString folder;
    // Texts already written, so each distinct text appears once per process.
    QSet<QString> written;
    std::unique_ptr<QFile> file;
};

Recorder &recorder()
{
    static Recorder r;
    return r;
}

std::atomic<int> &unrecordedDepth()
{
    static std::atomic<int> depth{0};
    return depth;
}

void record(const QString &text)
{
    Recorder &r = recorder();
    // Checked before the lock; the depth counter is process-wide, so while any
    // UnrecordedStatements lives, no thread's statements are recorded.
    if (r.folder.isEmpty() || unrecordedDepth().load() > 0)
        return;
    const QMutexLocker hold(&r.lock);
    if (r.written.contains(text))
        return;
    r.written.insert(text);
    if (!r.file) {
        QDir().mkpath(r.folder);
        // The file is named program-pid-random hex, so processes and reruns never share one;
        // without a QCoreApplication the program part is "process".
        const QString program = QCoreApplication::instance()
                                    ? QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
                                    : QStringLiteral("process");
        r.file = std::make_unique<QFile>(
            QDir(r.folder).filePath(QStringLiteral("%1-%2-%3.jsonl")
                                        .arg(program)
                                        .arg(QCoreApplication::applicationPid())
                                        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))));
        if (!r.file->open(QIODevice::WriteOnly | QIODevice::Append))
            qFatal("Cannot write the statement record %s", qPrintable(r.file->fileName()));
    }
    // Written and flushed at once: a test that aborts keeps what it ran so far.
    r.file->write(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact) + '\n');
    r.file->flush();
}

QString mapAndRecord(const QString &text)
{
    // Recorded before mapping, so the file holds the SQL Server text.
    record(text);
    return mapText(text);
}

const Db::DialectEmulation kEmulation{&mapAndRecord, &NoteSqlServerJoin};

} // namespace

QString SqlServerTextOnEmbedded(const QString &text)
{
    // Maps without recording.
    return mapText(text);
}

void NoteSqlServerJoin(const QString &sqlServerText, const QString &embeddedText)
{
    Joins &j = joins();
    const QMutexLocker hold(&j.lock);
    if (j.seen.contains(sqlServerText))
        return;
    j.seen.insert(sqlServerText);
    // Inserted before the first shorter entry, keeping the list longest first, with ties in the
    // order they were noted: lengths 30, 12 and a new 20 give 30, 20, 12.
    const auto at = std::find_if(j.known.begin(), j.known.end(),
                                 [&](const auto &known) { return known.first.size() < sqlServerText.size(); });
    j.known.insert(at, {sqlServerText, embeddedText});
}

void InstallDialectEmulationFromEnvironment()
{
    const QByteArray dialect = qgetenv("BILLS_SQL_DIALECT");
    if (dialect.isEmpty())
        return;
    // Any other non-empty value stops the process.
    if (dialect != "sqlserver")
        qFatal("BILLS_SQL_DIALECT: unknown dialect %s", dialect.constData());
    recorder().folder = qEnvironmentVariable("BILLS_SQL_RECORD");
    Db::setDialectEmulation(&kEmulation);
}

bool DialectEmulationOn()
{
    return Db::dialectEmulation() != nullptr;
}

UnrecordedStatements::UnrecordedStatements()
{
    // A counter rather than a flag, so nested scopes stay unrecorded until the outermost one ends.
    ++unrecordedDepth();
}

UnrecordedStatements::~UnrecordedStatements()
{
    --unrecordedDepth();
}
