#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include <Poco/RegularExpression.h>

#include "GatewayFixture.h"

namespace {

/// One request on a connection of its own. In it, $P stands for the port, $T for the token, $H for a line
/// with the Host, $A for one with the token, and $J for those of a body `{"mcode":"1"}`.
struct RequestCase {
    std::string name;
    std::string request;
    int status = 0;
};

void replaceAll(std::string& text, const std::string& what, const std::string& by) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size())) {
        text.replace(at, what.size(), by);
    }
}

constexpr const char* json = "Content-Type: application/json\r\nContent-Length: 13\r\n\r\n{\"mcode\":\"1\"}";

class RequestTest : public GatewayFixture, public testing::WithParamInterface<RequestCase> {
protected:
    std::string expanded(std::string text) const {
        replaceAll(text, "$H", "Host: 127.0.0.1:$P\r\n");
        replaceAll(text, "$A", "Authorization: Bearer $T\r\n");
        replaceAll(text, "$J", json);
        replaceAll(text, "$T", std::string(TestClient::token));
        replaceAll(text, "$P", std::to_string(gateway_->port()));
        return text;
    }
};

TEST_P(RequestTest, isAnsweredWithAStatusAndAnErrorInJson) {
    start();
    const TestResponse response = ask(expanded(GetParam().request));
    EXPECT_EQ(response.status, GetParam().status) << response.body;
    EXPECT_EQ(response.header("x-content-type-options"), "nosniff");
    if (response.status >= 400 && response.header("content-type").starts_with("application/json")) {
        EXPECT_TRUE(response.body.starts_with(R"({"error":")")) << response.body;
    }
    if (response.status == 405) {
        EXPECT_NE(response.header("allow"), "");
    }
    EXPECT_EQ(response.body.find(TestClient::token), std::string::npos);
}

const std::string eval = "POST /connector/v1/Eval HTTP/1.1\r\n";

INSTANTIATE_TEST_SUITE_P(
    Access, RequestTest,
    testing::Values(
        RequestCase{"Bearer", eval + "$H$A$J", 200},
        RequestCase{"BearerInSmallLetters", eval + "$HAuthorization: bearer $T\r\n$J", 200},
        RequestCase{"Query", "POST /connector/v1/Eval?a=b&token=$T HTTP/1.1\r\n$H$J", 200},
        RequestCase{"NoToken", eval + "$H$J", 401},
        RequestCase{"WrongToken", eval + "$HAuthorization: Bearer a-token-of-the-test5\r\n$J", 401},
        RequestCase{"BeginningOfTheToken", eval + "$HAuthorization: Bearer a-token-of\r\n$J", 401},
        RequestCase{"EmptyToken", eval + "$HAuthorization: Bearer \r\n$J", 401},
        RequestCase{"OtherScheme", eval + "$HAuthorization: Basic $T\r\n$J", 401},
        RequestCase{"ConsoleWithoutToken", "GET / HTTP/1.1\r\n$H\r\n", 401},
        RequestCase{"MetricsWithoutToken", "GET /metrics HTTP/1.1\r\n$H\r\n", 401},
        RequestCase{"ReadinessWithoutToken", "GET /readyz HTTP/1.1\r\n$H\r\n", 401},
        RequestCase{"HealthWithoutToken", "GET /healthz HTTP/1.1\r\n$H\r\n", 200},
        RequestCase{"HealthOfAForeignHost", "GET /healthz HTTP/1.1\r\nHost: evil.example:$P\r\n\r\n", 403},
        RequestCase{"OwnOrigin", eval + "$H$AOrigin: http://127.0.0.1:$P\r\n$J", 200},
        RequestCase{"OwnOriginByName", eval + "$H$AOrigin: http://LocalHost:$P\r\n$J", 200},
        RequestCase{"ForeignOrigin", eval + "$H$AOrigin: https://evil.example\r\n$J", 403},
        RequestCase{"OriginOfAnotherPort", eval + "$H$AOrigin: http://127.0.0.1:1\r\n$J", 403},
        RequestCase{"OriginThatBeginsLikeOurs", eval + "$H$AOrigin: http://127.0.0.1:$P.evil.example\r\n$J",
                    403},
        RequestCase{"OpaqueOrigin", eval + "$H$AOrigin: null\r\n$J", 403},
        RequestCase{"TwoOrigins",
                    eval + "$H$AOrigin: http://127.0.0.1:$P\r\nOrigin: https://evil.example\r\n$J", 403},
        RequestCase{"HostByName", eval + "Host: localhost:$P\r\n$A$J", 200},
        RequestCase{"HostInBrackets", eval + "Host: [::1]:$P\r\n$A$J", 200},
        RequestCase{"ForeignHost", eval + "Host: evil.example:$P\r\n$A$J", 403},
        RequestCase{"HostOfAnotherPort", eval + "Host: 127.0.0.1:1\r\n$A$J", 403},
        RequestCase{"HostWithoutPort", eval + "Host: 127.0.0.1\r\n$A$J", 403},
        RequestCase{"NoHost", eval + "$A$J", 400}, RequestCase{"TwoHosts", eval + "$H$H$A$J", 400},
        RequestCase{"PreflightOfAForeignOrigin",
                    "OPTIONS /messages HTTP/1.1\r\n$HOrigin: https://evil.example\r\n\r\n", 403},
        RequestCase{"BayeuxWithoutToken", "POST /cometd/handshake HTTP/1.1\r\n$H$J", 200}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Form, RequestTest,
    testing::Values(
        RequestCase{"Charset",
                    eval + "$H$AContent-Type: Application/JSON; charset=utf-8\r\nContent-Length: 2\r\n\r\n{}",
                    200},
        RequestCase{"NoContentType", eval + "$H$AContent-Length: 2\r\n\r\n{}", 415},
        RequestCase{"PlainText", eval + "$H$AContent-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}", 415},
        RequestCase{"Encoded", eval + "$H$AContent-Encoding: gzip\r\n$J", 415},
        RequestCase{"NoJson", eval + "$H$AContent-Type: application/json\r\nContent-Length: 1\r\n\r\n{", 400},
        RequestCase{"NoBody", eval + "$H$AContent-Type: application/json\r\n\r\n", 400},
        RequestCase{"NoObject", eval + "$H$AContent-Type: application/json\r\nContent-Length: 2\r\n\r\n[]",
                    400},
        RequestCase{
            "FieldOfAnotherType",
            eval + "$H$AContent-Type: application/json\r\nContent-Length: 13\r\n\r\n{\"width\":\"x\"}", 400},
        RequestCase{"UnknownType", "POST /connector/v1/Other HTTP/1.1\r\n$H$A$J", 404},
        RequestCase{"ResponseAsRequest", "POST /connector/v1/EvalResponse HTTP/1.1\r\n$H$A$J", 404},
        RequestCase{"UnknownPath", "GET /other HTTP/1.1\r\n$H$A\r\n", 404},
        RequestCase{"PostToAnUnknownPath", "POST /other HTTP/1.1\r\n$H$A$J", 404},
        RequestCase{"GetOfAMessage", "GET /connector/v1/Eval HTTP/1.1\r\n$H$A\r\n", 405},
        RequestCase{"GetOfBayeux", "GET /cometd HTTP/1.1\r\n$H$A\r\n", 405},
        RequestCase{"PostToMetrics", "POST /metrics HTTP/1.1\r\n$H$A$J", 405},
        RequestCase{"Delete", "DELETE / HTTP/1.1\r\n$H$A\r\n", 405},
        RequestCase{"Options", "OPTIONS /messages HTTP/1.1\r\n$H$A\r\n", 405},
        RequestCase{"ClientTypeTooLong",
                    eval + "$H$AConnector-Client-Type: " + std::string(200, 'x') + "\r\n$J", 400},
        RequestCase{"BodyTooLarge",
                    eval + "$H$AContent-Type: application/json\r\nContent-Length: 99999999\r\n\r\n", 413},
        RequestCase{"HeadTooLarge", eval + "$HX: " + std::string(20'000, 'x') + "\r\n\r\n", 431},
        RequestCase{"AbsoluteForm", "GET http://127.0.0.1:$P/healthz HTTP/1.1\r\n$H\r\n", 200},
        RequestCase{"AbsoluteFormWithoutPath", "GET HTTP://localhost:$P?token=$T HTTP/1.1\r\n$H\r\n", 303},
        RequestCase{"AbsoluteFormOfAForeignHost", "GET http://evil.example/healthz HTTP/1.1\r\n$H\r\n", 403},
        RequestCase{"Garbage", "\x16\x03\x01 hello\r\n\r\n", 400},
        RequestCase{"OtherVersion", "GET / HTTP/3.0\r\n$H\r\n", 400},
        RequestCase{"BadLength", eval + "$H$AContent-Length: -1\r\n\r\n", 400},
        RequestCase{"TwoLengths", eval + "$H$ATransfer-Encoding: chunked\r\n$J", 400},
        RequestCase{
            "FailingService",
            eval + "$H$AContent-Type: application/json\r\nContent-Length: 17\r\n\r\n{\"mcode\":\"throw\"}",
            500}),
    [](const auto& info) { return info.param.name; });

using AnswerTest = GatewayFixture;

TEST_F(AnswerTest, responseHasTheUuidOfTheRequestOrAMadeUpOne) {
    start();
    EXPECT_EQ(post("/connector/v1/Eval", R"({"mcode":"6*7","uuid":"u"})").body,
              R"({"clearCommandWindow":false,"isError":false,"messageFaults":[],"promptType":0,)"
              R"("responseStr":"6*7","uuid":"u"})");
    const std::string body = post("/connector/v1/Interrupt", "{}").body;
    const Poco::RegularExpression uuid(
        R"("uuid":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")");
    std::string first;
    ASSERT_EQ(uuid.extract(body, first), 1) << body;
    EXPECT_EQ(post("/connector/v1/Interrupt", "{}").body.find(first), std::string::npos);
}

TEST_F(AnswerTest, clientTypeReachesTheService) {
    start();
    auto client = connect();
    client.send(client.post("/connector/v1/FEval", "{}", "Connector-Client-Type: desk\r\n"));
    EXPECT_NE(client.receive().body.find(R"("results":"[\"desk\"]")"), std::string::npos);
    client.send(client.post("/messages", R"({"type":"connector/v1/FEval","message":{},
                                             "context":{"clientType":"lab"}})"));
    EXPECT_NE(client.receive().body.find(R"("results":"[\"lab\"]")"), std::string::npos);
}

TEST_F(AnswerTest, envelopeIsAnsweredInTheSameForm) {
    start();
    EXPECT_EQ(
        post("/messages", R"({"type":"connector/v1/Interrupt","message":{"uuid":"i"},"context":{"a":[1]}})")
            .body,
        R"({"type":"connector/v1/InterruptResponse","message":{"messageFaults":[],"uuid":"i"},)"
        R"("context":{"a":[1]}})");
    const auto sequence =
        post("/messages", R"({"type":"connector/v1/Sequence","message":{"uuid":"s","messages":[
        {"type":"connector/v1/FEval","message":{"uuid":"1"}},
        {"type":"connector/v1/FEval","message":{"uuid":"2"}}]}})");
    EXPECT_EQ(sequence.status, 200);
    EXPECT_TRUE(sequence.body.starts_with(R"({"type":"connector/v1/Sequence","message":{)")) << sequence.body;
    EXPECT_LT(sequence.body.find(R"("uuid":"1")"), sequence.body.find(R"("uuid":"2")"));
}

TEST_F(AnswerTest, whatWasNotRunIsToldBesideTheResponse) {
    start();
    const std::string ext = R"("ext":{"connector":{"dropped":true}})";
    for (const char* code : {"1", "drop"}) {
        const bool isDropped = std::string(code) == "drop";
        const std::string message = R"({"mcode":")" + std::string(code) + R"("})";
        const auto plain = post("/connector/v1/Eval", message);
        const auto wrapped = post("/messages", R"({"type":"connector/v1/Eval","message":)" + message + "}");
        for (const auto& response : {plain, wrapped}) {
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(response.header("connector-dropped"), isDropped ? "true" : "");
        }
        EXPECT_EQ(plain.body.find(ext), std::string::npos);
        EXPECT_EQ(wrapped.body.find(ext) != std::string::npos, isDropped);
    }
    EXPECT_NE(get("/metrics").body.find("dropped"), std::string::npos);
}

TEST_F(AnswerTest, whatWaitsForSomethingElseIsNotHeldUp) {
    std::atomic<int> looks{-1};  // that still find the code reading input
    std::promise<void> hasGoneOn;
    gateway::GatewayOptions options;
    options.handlerThreads = 1;
    options.isReadingInput = [&] {
        const int left = looks--;
        if (left == 0) hasGoneOn.set_value();
        return left > 0;
    };
    start(std::move(options));
    auto waiting = connect();
    waiting.send(waiting.post("/connector/v1/Eval", R"({"mcode":"release"})"));
    ASSERT_TRUE(interpreter_->waitForWaiting(1));
    for (const std::string mode : {"ppe", "pause", "prompt", "non_debug_prompt", "debug_prompt", "idle"}) {
        const std::string call = R"({"dequeMode":")" + mode + R"("})";
        EXPECT_EQ(post("/connector/v1/FEval", call).status, 200) << mode;
        const auto sequence = R"({"type":"connector/v1/Sequence","message":{"messages":[
            {"type":"connector/v1/FEval","message":)" +
                              call + "}]}}";
        EXPECT_EQ(post("/messages", sequence).status, 200) << mode;
    }
    looks = 1;
    auto late = connect();
    late.send(late.post("/connector/v1/Eval", R"({"mcode":"typed too late"})"));
    ASSERT_EQ(hasGoneOn.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    looks = 2;
    EXPECT_EQ(post("/connector/v1/Eval", R"({"mcode":"typed"})").status, 200);
    interpreter_->release();
    EXPECT_EQ(waiting.receive().status, 200);
    EXPECT_EQ(late.receive().status, 200);
}

TEST_F(AnswerTest, malformedEnvelopesAreRefused) {
    start();
    for (const char* body :
         {R"({})", R"({"type":1,"message":{}})", R"({"type":"connector/v1/Eval"})",
          R"({"type":"connector/v1/Eval","message":[]})",
          R"({"type":"connector/v1/Eval","message":{},"context":1})",
          R"({"type":"connector/v1/Eval","message":{},"context":{"clientType":1}})",
          R"({"type":"connector/v1/Eval","message":{},"context":{"numoraCapabilities":1}})"}) {
        EXPECT_EQ(post("/messages", body).status, 400) << body;
    }
    EXPECT_EQ(post("/messages", R"({"type":"other","message":{}})").status, 404);
}

TEST_F(AnswerTest, firstVisitTakesTheTokenOutOfTheAddressAndIntoACookie) {
    start();
    auto client = connect();
    const std::string token(TestClient::token);
    client.send(client.head("GET /?token=" + token));
    const auto redirect = client.receive();
    EXPECT_EQ(redirect.status, 303);
    EXPECT_EQ(redirect.header("location"), "/");
    const std::string set = redirect.header("set-cookie");
    const std::string name = "numora-key-" + std::to_string(gateway_->port()) + "=";
    EXPECT_TRUE(set.starts_with(name)) << set;
    EXPECT_TRUE(set.ends_with("; Path=/; HttpOnly; SameSite=Strict")) << set;
    EXPECT_EQ(set.find(token), std::string::npos);
    const std::string cookie = set.substr(0, set.find(';'));
    client.send(client.head("GET /", "Cookie: " + name + "x\r\nCookie: a=b; " + cookie + "\r\n"));
    EXPECT_EQ(client.receive().status, 200);
    client.send(client.head("GET /?token=another-wrong-token"));
    const auto refusal = client.receive();
    EXPECT_EQ(refusal.status, 401);
    EXPECT_EQ(refusal.header("set-cookie"), "");
}

TEST_F(AnswerTest, headIsAnsweredLikeGetWithoutTheBody) {
    start();
    auto client = connect();
    client.send(client.head("HEAD /healthz"));
    const auto head = client.receive(false);
    EXPECT_EQ(head.status, 200);
    client.send(client.head("GET /healthz"));
    EXPECT_EQ(std::to_string(client.receive().body.size()), head.header("content-length"));
    client.send(client.head("HEAD /healthz") + "garbage\r\n\r\n");
    EXPECT_EQ(client.receive(false).status, 200);
    EXPECT_NE(client.receive().body, "") << "what is no request is not answered like HEAD";
}

TEST_F(AnswerTest, readinessFollowsTheInterpreter) {
    start();
    EXPECT_EQ(get("/readyz").status, 200);
    isReady_ = false;
    EXPECT_EQ(get("/readyz").status, 503);
    EXPECT_EQ(get("/healthz").status, 200);
}

TEST_F(AnswerTest, configuredOriginsAndHostsAreLetIn) {
    gateway::GatewayOptions options;
    options.origins = {"https://lab.example"};
    options.hosts = {"gate.example:81", "any.example"};
    start(std::move(options));
    auto client = connect();
    client.send(client.head("OPTIONS /messages", "Origin: https://lab.example\r\n"));
    const auto preflight = client.receive();
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.header("access-control-allow-origin"), "https://lab.example");
    client.send(client.post("/connector/v1/Interrupt", "{}", "Origin: https://lab.example\r\n"));
    const auto answer = client.receive();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("access-control-allow-origin"), "https://lab.example");
    const auto statusFor = [this](const std::string& host) {
        return ask("GET /healthz HTTP/1.1\r\nHost: " + host + "\r\n\r\n").status;
    };
    EXPECT_EQ(statusFor("gate.example:81"), 200);
    EXPECT_EQ(statusFor("gate.example:82"), 403);
    EXPECT_EQ(statusFor("any.example"), 200);
    EXPECT_EQ(statusFor("any.example:82"), 200);
}

}  // namespace
