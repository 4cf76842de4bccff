#include "sim/Control.h"
#include "sim/Files.h"
#include "sim/GetLocations.h"
#include "sim/RequestLog.h"
#include "sim/Router.h"
#include "host/Process.h"

#include <gtest/gtest.h>

namespace kyn::sim {
namespace {

constexpr std::int64_t kNow = 1'763'740'800'000;
constexpr const char* kRightAuthorization = "Basic MTAwMDAwMDAwMTpzM2NyZXQ=";  // 1000000001:s3cret

RouterOptions canonical(std::string host) {
  RouterOptions o;
  o.canonicalHost = std::move(host);
  return o;
}

RouterOptions faulty(const std::string& text, std::optional<long> count = std::nullopt) {
  RouterOptions o;
  o.fault = parseFault(text);
  o.faultCount = count;
  return o;
}

std::unique_ptr<Router> makeRouter(RouterOptions options = {}) {
  DataSet data = parseDataSet(R"({"friends": {"ada@example.com": {"location": {"latitude": 45, "longitude": -122}}}})");
  data.accounts[0].personId = "1000000001";
  auto router = std::make_unique<Router>(std::move(data), Authoriser("1000000001", "s3cret"), std::move(options));
  router->setPort(8443);
  return router;
}

Call getLocations(std::string host = "127.0.0.1:8443") {
  Call c;
  c.method = "POST";
  c.path = c.target = std::string(kGetLocationsPath);
  c.host = std::move(host);
  c.authorization = kRightAuthorization;
  c.apiVersion = "4.0";
  c.body = R"({"clientContext": {}, "handles": ["ada@example.com"]})";
  return c;
}

std::optional<std::string> header(const Reply& r, const std::string& name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

TEST(RouterTest, ErrorsOfAuthorisationPathMethodAndBody) {
  auto router = makeRouter();
  Call call = getLocations();
  call.authorization = "Basic MTAwMDAwMDAwMTpXUk9ORw==";  // 1000000001:WRONG
  Reply r = router->handle(call, kNow).reply;
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(Json::parse(r.body)["statusCode"], 401);
  EXPECT_TRUE(header(r, "WWW-Authenticate"));

  call = getLocations();
  call.path = std::string(kServicePathPrefix) + "nothing";
  EXPECT_EQ(router->handle(call, kNow).reply.status, 404);
  call = getLocations();
  call.method = "GET";
  r = router->handle(call, kNow).reply;
  EXPECT_EQ(r.status, 405);
  EXPECT_EQ(header(r, "Allow"), "POST");
  call = getLocations();
  call.body = "{\"clientContext\": ";
  EXPECT_EQ(router->handle(call, kNow).reply.status, 400);
  call.body = R"({"handles": []})";  // JSON, but without the client context
  EXPECT_EQ(router->handle(call, kNow).reply.status, 400);
}

TEST(RouterTest, FaultsAsWrittenOnTheCommandLine) {
  // A body path may hold a colon.
  EXPECT_EQ(parseFault("body:/tmp/a:b.json").bodyPath, "/tmp/a:b.json");
  EXPECT_EQ(parseFault("status:500").describe(), "status:500");
  for (const char* bad : {"status", "status:", "status:99", "status:600", "status:5x", "slow:-1", "slow", "body:",
                          "reset:1", "crash"}) {
    EXPECT_THROW((void)parseFault(bad), std::invalid_argument) << bad;
  }
}

TEST(RouterTest, FaultsShapeOnlyTheFirstNRequestsOfTheirPaths) {
  EXPECT_EQ(servicePath("geoFence"), kGeoFencePath);
  EXPECT_EQ(servicePath(kShowHideLocationPath), kShowHideLocationPath);
  EXPECT_FALSE(servicePath("geofence"));

  RouterOptions options = faulty("status:503", 2);
  options.faultPaths = {std::string(kGeoFencePath)};
  auto router = makeRouter(options);
  EXPECT_EQ(router->handle(getLocations(), kNow).reply.status, 200);  // neither faulted nor counted
  Call fence = getLocations();
  fence.path = std::string(kGeoFencePath);
  Outcome out = router->handle(fence, kNow);
  EXPECT_EQ(out.reply.status, 503);
  EXPECT_EQ(out.fault, "status:503");
  EXPECT_EQ(router->handle(fence, kNow).reply.status, 503);
  out = router->handle(fence, kNow);
  EXPECT_EQ(out.reply.status, 400);  // the real answer: this body is no geofence request
  EXPECT_EQ(out.fault, "");
}

TEST(RouterTest, TheControlPathTakesOnlyTheControlSecretAndMovesPeople) {
  RouterOptions options = canonical("sim.example.org");  // control requests are never redirected
  options.control = Authoriser(kControlUser, "c0ntrol");
  auto router = makeRouter(options);
  Call move = getLocations();
  move.path = move.target = std::string(kMovePath);
  move.body = R"({"handle": "ADA@example.com", "latitude": 45.5, "longitude": -122.5, "horizontalAccuracy": 20})";
  EXPECT_EQ(router->handle(move, kNow).reply.status, 401);  // an account's token is not the secret
  move.authorization = "Basic a3luLXNpbTpjMG50cm9s";          // kyn-sim:c0ntrol
  Outcome out = router->handle(move, kNow);
  EXPECT_EQ(out.reply.status, 200);
  EXPECT_EQ(out.account, "kyn-sim");
  EXPECT_EQ(Json::parse(out.reply.body)["location"],
            Json({{"latitude", 45.5}, {"longitude", -122.5}, {"horizontalAccuracy", 20}, {"timestamp", kNow}}));

  Call ask = getLocations("sim.example.org");
  ask.body = R"({"clientContext": {}, "handles": ["ada@example.com"]})";
  EXPECT_EQ(Json::parse(router->handle(ask, kNow + 5).reply.body)["locations"]["ada@example.com"]["location"]
                ["latitude"],
            45.5);

  move.body = R"({"handle": "eve@example.com", "latitude": 1, "longitude": 2})";
  EXPECT_EQ(router->handle(move, kNow).reply.status, 404);
  move.body = R"({"handle": "ada@example.com", "latitude": 91, "longitude": 2})";
  EXPECT_EQ(router->handle(move, kNow).reply.status, 400);
  EXPECT_EQ(makeRouter()->handle(move, kNow).reply.status, 401);  // no control secret, no control
}

}  // namespace
}  // namespace kyn::sim
