// The shared request shapes: how each reply form reads a body, how each error
// form ends or retries a request, and the back-off bounds of a retry.

#include "TransportTestSession.h"

#include "support/LogCapture.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestContext.h"
#include "transport/KorvoRequestForms.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoStatusTexts.h"
#include "transport/KorvoTaskSubmitter.h"

#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;

namespace {

enum Form { StatusForm, DataForm, DataOnlyForm };
enum ErrorForm { CompleteForm, RetryForm, RetryUnlessHttpForm };

class FormContext : public KorvoRequestContext
{
    Q_OBJECT
public:
    FormContext(KorvoSession *session, int form, int errorForm)
        : KorvoRequestContext(65, 0, session, 0), m_form(form), m_errorForm(errorForm)
    {
    }
    KorvoHttpRequest *createRequest() override { return KorvoRequestForms::multipartInSession(*this, "/getUserStatus.php"); }
    bool processResponse() override
    {
        switch (m_form) {
        case StatusForm: return KorvoRequestForms::statusReply(*this);
        case DataForm: return KorvoRequestForms::dataReply(*this);
        default: return KorvoRequestForms::dataOnlyReply(*this);
        }
    }
    bool handleNetworkError(bool noRetry) override
    {
        switch (m_errorForm) {
        case CompleteForm: return KorvoRequestForms::completeOnError(*this);
        case RetryForm: return KorvoRequestForms::retryOnError(*this, noRetry);
        default: return KorvoRequestForms::retryUnlessHttpError(*this, noRetry);
        }
    }
    bool processResultObject(const QJsonObject &) override { ++objects; return true; }
    bool processResultArray(const QJsonArray &) override { ++arrays; return true; }

    int objects = 0;
    int arrays = 0;

signals:
    void signalRequestCompleted(FormContext *context);

private:
    int m_form;
    int m_errorForm;
};

// Records what a retry hands back to the task service.
class RecordingSubmitter : public KorvoTaskSubmitter
{
public:
    bool isLoggedIn() const override { return loggedIn; }
    bool submitRequest(KorvoRequestContext *, bool, int delayMs) override
    {
        delays.append(delayMs);
        return true;
    }
    bool loggedIn = true;
    QList<int> delays;
};

} // namespace

class tst_KorvoRequestForms : public QObject
{
    Q_OBJECT

private slots:
    // Data tables seal their bodies before any test runs: one session for all.
    void initTestCase()
    {
        m_session = std::make_unique<TransportTestSession>();
        KorvoServerEndpoints::setServerBaseUrls("https://forms.test", QString());
    }
    void cleanupTestCase() { m_session.reset(); }
    void cleanup() { KorvoTaskSubmitter::setInstalled(nullptr); }

    void replyForms_data();
    void replyForms();
    void errorForms_data();
    void errorForms();
    void threeRetriesThenFailure();
    void backoffBounds_data();
    void backoffBounds();
    void requestForm();

private:
    QByteArray sealed(const QByteArray &json)
    {
        FormContext sealer(m_session->session.get(), StatusForm, CompleteForm);
        // The server answers with the sealed bytes themselves.
        return QByteArray::fromBase64(sealer.encryptInSessionBytes(json, false));
    }
    std::unique_ptr<TransportTestSession> m_session;
};

void tst_KorvoRequestForms::replyForms_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<int>("handled"); // 1 object, 2 array, 0 none

    const QByteArray html = "<html><body>Sign in to Wi-Fi</body></hm>";
    QCOMPARE(html.size(), 40);
    const QByteArray garbage = QByteArray(48, 'A');
    struct Sealed { const char *name; QByteArray json; int handled; };
    const QList<Sealed> sealedBodies{{"array", "[1,2]", 2}, {"object", "{\"a\":1}", 1}, {"JSON string", "\"text\"", 0}};

    const QList<QPair<int, const char *>> forms{{StatusForm, "status"}, {DataForm, "data"}, {DataOnlyForm, "data-only"}};
    for (const auto &form : forms) {
        const bool status = form.first == StatusForm;
        const bool dataOnly = form.first == DataOnlyForm;
        QTest::addRow("%s: 0", form.second) << form.first << QByteArray("0") << !dataOnly << (dataOnly ? 9 : 0) << 0;
        QTest::addRow("%s: 13", form.second) << form.first << QByteArray("13") << false << 13 << 0;
        QTest::addRow("%s: ab", form.second) << form.first << QByteArray("ab") << false << -2 << 0;
        QTest::addRow("%s: 40-byte page", form.second) << form.first << html << false << 9 << 0;
        QTest::addRow("%s: undecryptable", form.second) << form.first << garbage << false << 9 << 0;
        for (const Sealed &s : sealedBodies) {
            const bool ok = !status && s.handled != 0;
            QTest::addRow("%s: sealed %s", form.second, s.name)
                << form.first << sealed(s.json) << ok << (ok ? 0 : 9) << (status ? 0 : s.handled);
        }
    }
}

void tst_KorvoRequestForms::replyForms()
{
    QFETCH(int, form);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(int, apiStatus);
    QFETCH(int, handled);

    FormContext context(m_session->session.get(), form, CompleteForm);
    QSignalSpy completed(&context, &FormContext::signalRequestCompleted);
    context.replyBody = body;
    QCOMPARE(context.processResponse(), ok);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(context.apiStatus, apiStatus);
    QCOMPARE(context.result, 1);
    // The outcome test the creators apply agrees with the form's result.
    QCOMPARE(context.apiStatus == 0 && context.result == 1, ok);
    QCOMPARE(context.errorText, ok ? QString() : KorvoStatusTexts::lookup(apiStatus));
    QCOMPARE(context.objects, handled == 1 ? 1 : 0);
    QCOMPARE(context.arrays, handled == 2 ? 1 : 0);
}

void tst_KorvoRequestForms::errorForms_data()
{
    QTest::addColumn<int>("errorForm");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<int>("retriesLeft");
    QTest::addColumn<bool>("noRetry");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("retried");
    QTest::addColumn<int>("apiStatus");

    QTest::newRow("complete: never retried") << int(CompleteForm) << 0 << 3 << false << true << false << 0;
    QTest::newRow("retry: retries left") << int(RetryForm) << 0 << 3 << false << true << true << 0;
    QTest::newRow("retry: HTTP 503 still retried") << int(RetryForm) << 503 << 3 << false << true << true << 0;
    QTest::newRow("retry: none left") << int(RetryForm) << 0 << 0 << false << true << false << -100;
    QTest::newRow("retry: session timeout") << int(RetryForm) << 0 << 3 << true << true << false << -100;
    QTest::newRow("retry: logged out") << int(RetryForm) << 0 << 3 << false << false << false << -100;
    QTest::newRow("unless HTTP: 404 ends") << int(RetryUnlessHttpForm) << 404 << 3 << false << true << false << 0;
    QTest::newRow("unless HTTP: 599 ends") << int(RetryUnlessHttpForm) << 599 << 3 << false << true << false << 0;
    QTest::newRow("unless HTTP: 399 retried") << int(RetryUnlessHttpForm) << 399 << 3 << false << true << true << 0;
    QTest::newRow("unless HTTP: 600 retried") << int(RetryUnlessHttpForm) << 600 << 3 << false << true << true << 0;
    QTest::newRow("unless HTTP: no HTTP reply") << int(RetryUnlessHttpForm) << 0 << 3 << false << true << true << 0;
}

void tst_KorvoRequestForms::errorForms()
{
    QFETCH(int, errorForm);
    QFETCH(int, httpStatus);
    QFETCH(int, retriesLeft);
    QFETCH(bool, noRetry);
    QFETCH(bool, loggedIn);
    QFETCH(bool, retried);
    QFETCH(int, apiStatus);

    RecordingSubmitter submitter;
    submitter.loggedIn = loggedIn;
    KorvoTaskSubmitter::setInstalled(&submitter);
    FormContext context(m_session->session.get(), DataForm, errorForm);
    QSignalSpy completed(&context, &FormContext::signalRequestCompleted);
    context.httpStatus = httpStatus;
    context.retriesLeft = retriesLeft;
    context.networkError = 3;
    context.replyBody = "partial";

    QCOMPARE(context.handleNetworkError(noRetry), !retried);
    QCOMPARE(completed.count(), retried ? 0 : 1);
    QCOMPARE(submitter.delays.size(), retried ? 1 : 0);
    QCOMPARE(context.apiStatus, apiStatus);
    if (retried) {
        // A retry starts clean but keeps the sealed request.
        QVERIFY(context.isRetry);
        QCOMPARE(context.retriesLeft, retriesLeft - 1);
        QCOMPARE(context.networkError, 0);
        QVERIFY(context.replyBody.isEmpty());
    }
}

void tst_KorvoRequestForms::threeRetriesThenFailure()
{
    RecordingSubmitter submitter;
    KorvoTaskSubmitter::setInstalled(&submitter);
    FormContext context(m_session->session.get(), DataForm, RetryForm);
    QSignalSpy completed(&context, &FormContext::signalRequestCompleted);
    context.retriesLeft = 3;
    LogCapture log;
    for (int i = 0; i < 3; ++i)
        QVERIFY(!context.handleNetworkError(false));
    QVERIFY(completed.isEmpty());
    QVERIFY(context.handleNetworkError(false));
    QCOMPARE(completed.count(), 1);
    QCOMPARE(context.apiStatus, -100);
    QCOMPARE(submitter.delays.size(), 3);
    const int bounds[] = {500, 1000, 2000};
    for (int i = 0; i < 3; ++i)
        QVERIFY2(submitter.delays.at(i) >= 0 && submitter.delays.at(i) <= bounds[i], qPrintable(QString::number(i)));
    QVERIFY(log.contains("GET USER STATUS: network error, retrying request in "));
    QVERIFY(log.contains("ms, remaining retries = 0"));
}

void tst_KorvoRequestForms::backoffBounds_data()
{
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("bound");
    QTest::newRow("first retry") << 0 << 500;
    QTest::newRow("second retry") << 1 << 1000;
    QTest::newRow("third retry") << 2 << 2000;
    QTest::newRow("capped") << 5 << 8000;
    QTest::newRow("past the power") << 31 << 8000;
}

void tst_KorvoRequestForms::backoffBounds()
{
    QFETCH(int, attempts);
    QFETCH(int, bound);
    // The lowest and highest draws reach the ends of the range exactly.
    QCOMPARE(KorvoRequestContext::backoffDelayFor(attempts, 0), 0);
    QCOMPARE(KorvoRequestContext::backoffDelayFor(attempts, 0xffffffffULL), bound);
    QVERIFY(KorvoRequestContext::backoffDelayFor(attempts, 0x80000000ULL) <= bound / 2 + 1);
}

void tst_KorvoRequestForms::requestForm()
{
    FormContext context(m_session->session.get(), DataForm, CompleteForm);
    std::unique_ptr<KorvoHttpRequest> request(context.createRequest());
    QVERIFY(request);
    QCOMPARE(context.httpRequest, request.get());
    QVERIFY(request->url.toString().startsWith("https://forms.test"));
    QVERIFY(request->url.toString().endsWith("/getUserStatus.php"));
    QVERIFY(!context.encryptedJson.isEmpty());
    QVERIFY(context.requestJson.contains("appid"));

    FormContext noSession(nullptr, DataForm, CompleteForm);
    LogCapture log;
    QVERIFY(!noSession.createRequest());
    QVERIFY(!noSession.httpRequest);
    QVERIFY(log.contains("GET USER STATUS: Can't make request."));
}

QTEST_GUILESS_MAIN(tst_KorvoRequestForms)
#include "tst_KorvoRequestForms.moc"
