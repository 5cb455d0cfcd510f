#include "spellservice/HunspellSpellBackend.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QDir>

#include <hunspell.hxx>

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace {

bool isUtf8(const QString &encoding)
{
    return encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0
        || encoding.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0;
}

// Converts between two encodings with the C library; false when a character
// has no form in the target encoding or the encoding is unknown.
bool convert(const QByteArray &from, const QByteArray &to, const QByteArray &input, QByteArray *output)
{
    iconv_t cd = iconv_open(to.constData(), from.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    QByteArray buffer(input.size() * 4 + 16, '\0');
    char *in = const_cast<char *>(input.constData());
    size_t inLeft = size_t(input.size());
    char *out = buffer.data();
    size_t outLeft = size_t(buffer.size());
    const size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    if (result == size_t(-1) || inLeft != 0)
        return false;
    buffer.truncate(buffer.size() - qsizetype(outLeft));
    *output = buffer;
    return true;
}

} // namespace

HunspellSpellBackend::HunspellSpellBackend(const QString &affixPath, const QString &dictionaryPath,
                                           const QString &wordListPath)
    : m_hunspell(std::make_unique<Hunspell>(QFile::encodeName(affixPath).constData(),
                                            QFile::encodeName(dictionaryPath).constData()))
    , m_wordListPath(wordListPath)
{
    loadWordList();
}

HunspellSpellBackend::~HunspellSpellBackend() = default;

QString HunspellSpellBackend::dictionaryEncoding() const
{
    return QString::fromStdString(m_hunspell->get_dict_encoding());
}

bool HunspellSpellBackend::check(const QString &word)
{
    if (m_addedWords.contains(word))
        return true;
    std::string encoded;
    // A character the dictionary cannot even spell is not judged.
    if (!encode(word, &encoded))
        return true;
    return m_hunspell->spell(encoded);
}

QStringList HunspellSpellBackend::suggest(const QString &word)
{
    std::string encoded;
    if (!encode(word, &encoded))
        return {};
    QStringList suggestions;
    for (const std::string &suggestion : m_hunspell->suggest(encoded))
        suggestions.append(decode(suggestion));
    return suggestions;
}

void HunspellSpellBackend::addWord(const QString &word)
{
    if (word.trimmed().isEmpty() || m_addedWords.contains(word))
        return;
    m_addedWords.insert(word);
    std::string encoded;
    if (encode(word, &encoded))
        m_hunspell->add(encoded);
    appendToWordList(word);
}

void HunspellSpellBackend::loadWordList()
{
    if (m_wordListPath.isEmpty())
        return;
    QFile file(m_wordListPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    while (!file.atEnd()) {
        const QString word = QString::fromUtf8(file.readLine()).remove(QLatin1Char('\n'));
        if (word.trimmed().isEmpty())
            continue;
        m_addedWords.insert(word);
        std::string encoded;
        if (encode(word, &encoded))
            m_hunspell->add(encoded);
    }
}

void HunspellSpellBackend::appendToWordList(const QString &word) const
{
    if (m_wordListPath.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_wordListPath).absolutePath());
    QFile file(m_wordListPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        qWarning() << "SPELLCHECK:" << "cannot write the word list" << file.errorString();
        return;
    }
    // One word a line: a line break inside the word would split it.
    QString line = word;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    file.write(line.toUtf8() + '\n');
}

bool HunspellSpellBackend::encode(const QString &word, std::string *out) const
{
    const QString encoding = dictionaryEncoding();
    const QByteArray utf8 = word.toUtf8();
    if (isUtf8(encoding)) {
        *out = utf8.toStdString();
        return true;
    }
    QByteArray converted;
    if (!convert("UTF-8", encoding.toLatin1(), utf8, &converted))
        return false;
    *out = converted.toStdString();
    return true;
}

QString HunspellSpellBackend::decode(const std::string &bytes) const
{
    const QString encoding = dictionaryEncoding();
    const QByteArray raw = QByteArray::fromStdString(bytes);
    if (isUtf8(encoding))
        return QString::fromUtf8(raw);
    QByteArray utf8;
    if (!convert(encoding.toLatin1(), "UTF-8", raw, &utf8))
        return QString();
    return QString::fromUtf8(utf8);
}
