#include "sim/Control.h"
#include "sim/GetLocations.h"
#include "sim/Router.h"

#include <gtest/gtest.h>

namespace kyn::sim {
namespace {

constexpr std::int64_t kNow = 1'763'740'800'000;
constexpr const char* kRightAuthorization = "Basic MTAwMDAwMDAwMTpzM2NyZXQ=";  // 1000000001:s3cret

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

TEST(RouterTest, TheControlPathTakesOnlyTheControlSecretAndMovesPeople) {
  RouterOptions options;
  options.canonicalHost = "sim.example.org";  // control requests are never redirected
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

  const Json asked = Json::parse(router->handle(getLocations("sim.example.org"), kNow + 5).reply.body);
  EXPECT_EQ(asked["locations"]["ada@example.com"]["location"]["latitude"], 45.5);

  move.body = R"({"handle": "eve@example.com", "latitude": 1, "longitude": 2})";
  EXPECT_EQ(router->handle(move, kNow).reply.status, 404);
  move.body = R"({"handle": "ada@example.com", "latitude": 91, "longitude": 2})";
  EXPECT_EQ(router->handle(move, kNow).reply.status, 400);
  EXPECT_EQ(makeRouter()->handle(move, kNow).reply.status, 401);  // no control secret, no control
}

}  // namespace
}  // namespace kyn::sim
