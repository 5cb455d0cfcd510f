#include "SpellCheckHelper.h"
#include "spellservice/HunspellSpellBackend.h"
#include "spellservice/SpellBackend.h"
#include "spellservice/SpellBackendFactory.h"

#include "support/LogCapture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A service with a fixed word list that counts what it is asked.
class CountingBackend : public SpellBackend
{
public:
    struct Calls
    {
        int check = 0;
        int suggest = 0;
        QStringList added;
    };

    CountingBackend(std::shared_ptr<Calls> calls, QStringList correct, QStringList suggestions)
        : m_calls(std::move(calls))
        , m_correct(std::move(correct))
        , m_suggestions(std::move(suggestions))
    {
    }

    bool check(const QString &word) override
    {
        ++m_calls->check;
        return m_correct.contains(word);
    }
    QStringList suggest(const QString &) override
    {
        ++m_calls->suggest;
        return m_suggestions;
    }
    void addWord(const QString &word) override
    {
        m_calls->added << word;
        m_correct << word;
    }

private:
    std::shared_ptr<Calls> m_calls;
    QStringList m_correct;
    QStringList m_suggestions;
};

// The fixture dictionary is ISO 8859-1: "caffè" is stored with the single
// byte 0xE8, so words must cross into that encoding and back.
QString fixtureDir()
{
    return QStringLiteral(KORVO_SPELLING_FIXTURES);
}

struct SignalSpies
{
    explicit SignalSpies(SpellCheckHelper *helper)
        : suggestions(helper, &SpellCheckHelper::suggestionsChanged)
        , word0(helper, &SpellCheckHelper::suggestedWord0Changed)
        , word3(helper, &SpellCheckHelper::suggestedWord3Changed)
    {
    }
    QSignalSpy suggestions;
    QSignalSpy word0;
    QSignalSpy word3;
};

} // namespace

class tst_SpellCheckHelper : public QObject
{
    Q_OBJECT

private slots:
    void sameWordTwiceAsksOnce();
    void fewerSuggestionsLeaveEmptyWords();
    void correctWordKeepsSuggestionList();
    void timerEmptiesCaches();
    void addedWordChecksCorrect();
    void textNotifiesOnChangeOnly();
    void reportedLocale_data();
    void reportedLocale();
    void backendFollowsSystemLocale();
    void dictionaryEncoding_data();
    void dictionaryEncoding();
    void addedWordsOutliveTheBackend();
    void blankWordIsNotAdded();
    void realEnglishDictionary();
};

void tst_SpellCheckHelper::sameWordTwiceAsksOnce()
{
    auto calls = std::make_shared<CountingBackend::Calls>();
    SpellCheckHelper helper(QStringLiteral("en_US"),
                            std::make_unique<CountingBackend>(calls, QStringList(), QStringList{"a", "b"}));
    SignalSpies spies(&helper);
    QVERIFY(!helper.checkSpelling(QStringLiteral("wrod")));
    QCOMPARE(spies.suggestions.count(), 1);
    QCOMPARE(spies.word0.count(), 1);
    QCOMPARE(spies.word3.count(), 1);

    QVERIFY(!helper.checkSpelling(QStringLiteral("wrod")));
    QCOMPARE(calls->check, 1);
    QCOMPARE(calls->suggest, 1);
    QCOMPARE(spies.suggestions.count(), 2);
    QCOMPARE(spies.word0.count(), 1);
    QCOMPARE(spies.word3.count(), 1);
}

void tst_SpellCheckHelper::fewerSuggestionsLeaveEmptyWords()
{
    auto calls = std::make_shared<CountingBackend::Calls>();
    SpellCheckHelper helper(QStringLiteral("en_US"),
                            std::make_unique<CountingBackend>(calls, QStringList(),
                                                              QStringList{"word", "ward"}));
    QVERIFY(!helper.checkSpelling(QStringLiteral("wrod")));
    QCOMPARE(helper.property("suggestedWord0").toString(), QStringLiteral("word"));
    QCOMPARE(helper.property("suggestedWord1").toString(), QStringLiteral("ward"));
    QCOMPARE(helper.property("suggestedWord2").toString(), QString(""));
    QCOMPARE(helper.property("suggestedWord3").toString(), QString(""));
    QVERIFY(!helper.property("suggestedWord2").isNull());
    QCOMPARE(helper.property("suggestions").toStringList(), (QStringList{"word", "ward"}));
}

// A correct word empties the four words but leaves the previous list.
void tst_SpellCheckHelper::correctWordKeepsSuggestionList()
{
    auto calls = std::make_shared<CountingBackend::Calls>();
    SpellCheckHelper helper(QStringLiteral("en_US"),
                            std::make_unique<CountingBackend>(calls, QStringList{"fine"},
                                                              QStringList{"a", "b", "c", "d", "e"}));
    QVERIFY(!helper.checkSpelling(QStringLiteral("wrod")));
    QCOMPARE(helper.suggestedWord3(), QStringLiteral("d"));
    SignalSpies spies(&helper);
    QVERIFY(helper.checkSpelling(QStringLiteral("fine")));
    QCOMPARE(spies.word3.count(), 1);
    QCOMPARE(helper.suggestedWord0(), QString());
    QCOMPARE(helper.suggestedWord3(), QString());
    QCOMPARE(helper.property("suggestions").toStringList().size(), 5);
    QCOMPARE(calls->suggest, 1);
}

void tst_SpellCheckHelper::timerEmptiesCaches()
{
    auto calls = std::make_shared<CountingBackend::Calls>();
    SpellCheckHelper helper(QStringLiteral("en_US"),
                            std::make_unique<CountingBackend>(calls, QStringList{"fine"}, QStringList()));
    auto *timer = helper.findChild<QTimer *>(QStringLiteral("cacheClearTimer"));
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QVERIFY(!timer->isSingleShot());
    QCOMPARE(timer->interval(), 300000);

    helper.checkSpelling(QStringLiteral("fine"));
    helper.checkSpelling(QStringLiteral("wrod"));
    helper.checkSpelling(QStringLiteral("fine"));
    helper.checkSpelling(QStringLiteral("wrod"));
    QCOMPARE(calls->check, 2);

    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    helper.checkSpelling(QStringLiteral("fine"));
    QVERIFY(!helper.checkSpelling(QStringLiteral("wrod")));
    QCOMPARE(calls->check, 4);
}

// The word leaves the misspelled cache and the service is asked again.
void tst_SpellCheckHelper::addedWordChecksCorrect()
{
    auto calls = std::make_shared<CountingBackend::Calls>();
    SpellCheckHelper helper(QStringLiteral("en_US"),
                            std::make_unique<CountingBackend>(calls, QStringList{"fine"}, QStringList()));
    QVERIFY(!helper.checkSpelling(QStringLiteral("korvo")));
    helper.addToCustomDictionary(QStringLiteral("korvo"));
    QCOMPARE(calls->added, QStringList{"korvo"});
    helper.checkSpelling(QStringLiteral("fine"));
    QVERIFY(helper.checkSpelling(QStringLiteral("korvo")));
    QCOMPARE(calls->check, 3);
    QVERIFY(helper.customDictionarySupported());
}

void tst_SpellCheckHelper::textNotifiesOnChangeOnly()
{
    SpellCheckHelper helper(QStringLiteral("en_US"),
                            std::make_unique<CountingBackend>(std::make_shared<CountingBackend::Calls>(),
                                                              QStringList(), QStringList()));
    QSignalSpy spy(&helper, &SpellCheckHelper::textChanged);
    helper.setText(QStringLiteral("hello"));
    helper.setText(QStringLiteral("hello"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("hello"));
    helper.setUserTyping(true); // no highlighter attached: nothing happens
}

void tst_SpellCheckHelper::reportedLocale_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("reported");
    QTest::newRow("offered") << "de_DE" << "de_DE";
    QTest::newRow("offered, Canadian French") << "fr_CA" << "fr_CA";
    QTest::newRow("not offered") << "it_IT" << "en_US";
    QTest::newRow("case matters") << "de_de" << "en_US";
    QTest::newRow("French of France") << "fr_FR" << "en_US";
}

// Without a dictionary for the locale every word is correct.
void tst_SpellCheckHelper::reportedLocale()
{
    QFETCH(QString, system);
    QFETCH(QString, reported);
    QTemporaryDir emptyDir;
    LogCapture log;
    SpellCheckHelper helper(system, SpellBackendFactory::create(system, emptyDir.path(), QString()));
    QVERIFY(log.contains(QStringLiteral("SPELLCHECK LOCALE USED: ") + reported));
    QVERIFY(helper.checkSpelling(QStringLiteral("qqzzxq")));
    QCOMPARE(helper.property("suggestions").toStringList(), QStringList());
}

// The service is made for the system locale, not for the reported one.
void tst_SpellCheckHelper::backendFollowsSystemLocale()
{
    LogCapture log;
    SpellCheckHelper helper(QStringLiteral("it_IT"),
                            SpellBackendFactory::create(QStringLiteral("it_IT"), fixtureDir(), QString()));
    QVERIFY(log.contains(QStringLiteral("SPELLCHECK LOCALE USED: en_US")));
    QVERIFY(log.contains(QStringLiteral("Using spellcheck language it_IT")));
    QVERIFY(helper.checkSpelling(QStringLiteral("casa")));
    QVERIFY(!helper.checkSpelling(QStringLiteral("hello")));

    // A locale name that is not a plain language and region finds no file.
    QVERIFY(SpellBackendFactory::create(QStringLiteral("../spelling/it_IT"), fixtureDir(), QString())
                ->check(QStringLiteral("zzqq")));
}

void tst_SpellCheckHelper::dictionaryEncoding_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("correct");
    QTest::addColumn<QString>("suggestion");
    QTest::newRow("plain word") << "casa" << true << "";
    QTest::newRow("accented word in the dictionary") << QString::fromUtf8("caff\u00e8") << true << "";
    QTest::newRow("accent missing") << "caffe" << false << QString::fromUtf8("caff\u00e8");
    QTest::newRow("letter doubled") << "cassa" << false << "casa";
    QTest::newRow("character outside the encoding") << QString::fromUtf8("caf\u20ac") << true << "";
}

void tst_SpellCheckHelper::dictionaryEncoding()
{
    QFETCH(QString, word);
    QFETCH(bool, correct);
    QFETCH(QString, suggestion);
    HunspellSpellBackend backend(fixtureDir() + QStringLiteral("/it_IT.aff"),
                                 fixtureDir() + QStringLiteral("/it_IT.dic"), QString());
    QCOMPARE(backend.dictionaryEncoding(), QStringLiteral("ISO8859-1"));
    QCOMPARE(backend.check(word), correct);
    if (!suggestion.isEmpty())
        QVERIFY2(backend.suggest(word).contains(suggestion), qPrintable(backend.suggest(word).join(',')));
}

void tst_SpellCheckHelper::addedWordsOutliveTheBackend()
{
    QTemporaryDir dataDir;
    const QString wordList = dataDir.filePath(QStringLiteral("sub/words.txt"));
    const QString added = QString::fromUtf8("pen\u00e8");
    {
        SpellCheckHelper helper(QStringLiteral("it_IT"),
                                SpellBackendFactory::create(QStringLiteral("it_IT"), fixtureDir(), wordList));
        QVERIFY(!helper.checkSpelling(added));
        helper.addToCustomDictionary(added);
        helper.addToCustomDictionary(added);
        QVERIFY(helper.checkSpelling(QStringLiteral("casa")));
        QVERIFY(helper.checkSpelling(added));
    }
    QFile file(wordList);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), added.toUtf8() + '\n');
    file.close();

    SpellCheckHelper next(QStringLiteral("it_IT"),
                          SpellBackendFactory::create(QStringLiteral("it_IT"), fixtureDir(), wordList));
    QVERIFY(next.checkSpelling(added));
    // Hunspell itself knows the word too, so it can be suggested.
    HunspellSpellBackend backend(fixtureDir() + QStringLiteral("/it_IT.aff"),
                                 fixtureDir() + QStringLiteral("/it_IT.dic"), wordList);
    QVERIFY(backend.suggest(QStringLiteral("pene")).contains(added));
}

void tst_SpellCheckHelper::blankWordIsNotAdded()
{
    QTemporaryDir dataDir;
    const QString wordList = dataDir.filePath(QStringLiteral("words.txt"));
    SpellCheckHelper helper(QStringLiteral("it_IT"),
                            SpellBackendFactory::create(QStringLiteral("it_IT"), fixtureDir(), wordList));
    helper.addToCustomDictionary(QStringLiteral("   "));
    helper.addToCustomDictionary(QString());
    QVERIFY(!QFile::exists(wordList));
}

void tst_SpellCheckHelper::realEnglishDictionary()
{
    const QString dir = SpellBackendFactory::systemDictionaryDir();
    QVERIFY2(QFile::exists(dir + QStringLiteral("/en_US.dic")), "the hunspell-en-us package is missing");
    SpellCheckHelper helper(QStringLiteral("en_US"),
                            SpellBackendFactory::create(QStringLiteral("en_US"), dir, QString()));
    QVERIFY(helper.checkSpelling(QStringLiteral("the")));
    QVERIFY(!helper.checkSpelling(QStringLiteral("teh")));
    QVERIFY2(helper.property("suggestions").toStringList().contains(QStringLiteral("the")),
             qPrintable(helper.property("suggestions").toStringList().join(',')));
}

QTEST_GUILESS_MAIN(tst_SpellCheckHelper)
#include "tst_SpellCheckHelper.moc"
