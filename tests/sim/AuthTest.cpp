#include "sim/Auth.h"

#include <gtest/gtest.h>

namespace kyn::sim {
namespace {

TEST(AuthTest, Base64IsDecodedStrictly) {
  EXPECT_EQ(decodeBase64(""), "");
  EXPECT_EQ(decodeBase64("YQ=="), "a");
  EXPECT_EQ(decodeBase64("YWI="), "ab");
  EXPECT_EQ(decodeBase64("YWJj"), "abc");
  EXPECT_EQ(decodeBase64("+/+/"), std::string("\xfb\xff\xbf", 3));
  EXPECT_FALSE(decodeBase64("YQ"));     // padding missing
  EXPECT_FALSE(decodeBase64("Y==="));   // too much padding
  EXPECT_FALSE(decodeBase64("Y=Q="));   // padding inside
  EXPECT_FALSE(decodeBase64("YR=="));   // stray bits after the last byte
  EXPECT_FALSE(decodeBase64("YW J"));   // no blanks
  EXPECT_FALSE(decodeBase64("YW-_"));   // not the URL alphabet
}

TEST(AuthTest, BasicAuthorizationValues) {
  auto c = parseBasicAuthorization("Basic MTAwMDAwMDAwMTpzM2NyZXQ=");  // 1000000001:s3cret
  ASSERT_TRUE(c);
  EXPECT_EQ(c->user, "1000000001");
  EXPECT_EQ(c->password, "s3cret");
  c = parseBasicAuthorization("basic   dTpwOnE6  ");  // u:p:q: — the scheme ignores case; blanks around
  ASSERT_TRUE(c);
  EXPECT_EQ(c->user, "u");
  EXPECT_EQ(c->password, "p:q:");
  c = parseBasicAuthorization("Basic dTo=");  // u: — an empty password is still a value
  ASSERT_TRUE(c);
  EXPECT_EQ(c->password, "");

  EXPECT_FALSE(parseBasicAuthorization(""));
  EXPECT_FALSE(parseBasicAuthorization("Basic"));
  EXPECT_FALSE(parseBasicAuthorization("Basic "));
  EXPECT_FALSE(parseBasicAuthorization("BasicdTpw"));
  EXPECT_FALSE(parseBasicAuthorization("Bearer dTpw"));
  EXPECT_FALSE(parseBasicAuthorization("Basic dXNlcg=="));  // "user": no colon
  EXPECT_FALSE(parseBasicAuthorization("Basic %%%%"));
}

TEST(AuthTest, OnlyThePersonWithTheTokenIsAuthorised) {
  const Authoriser auth("1000000001", "s3cret");
  EXPECT_TRUE(auth.authorises("Basic MTAwMDAwMDAwMTpzM2NyZXQ="));     // 1000000001:s3cret
  EXPECT_FALSE(auth.authorises(std::nullopt));
  EXPECT_FALSE(auth.authorises("Basic MTAwMDAwMDAwMTpzM2NyZXQx"));    // 1000000001:s3cret1
  EXPECT_FALSE(auth.authorises("Basic MTAwMDAwMDAwMTpzM2NyZQ=="));    // 1000000001:s3cre
  EXPECT_FALSE(auth.authorises("Basic MTAwMDAwMDAwMjpzM2NyZXQ="));    // 1000000002:s3cret
  EXPECT_FALSE(auth.authorises("Basic OnMzY3JldA=="));                // :s3cret
  EXPECT_FALSE(auth.authorises("Bearer s3cret"));
}

TEST(AuthTest, EachTokenSignsInItsOwnAccountOnly) {
  Authoriser auth("1000000001", "s3cret");
  auth.add("1000000002", "0ther");
  auth.add("1000000003", std::nullopt);  // no token: cannot sign in, not even with an empty one
  EXPECT_EQ(auth.account("Basic MTAwMDAwMDAwMTpzM2NyZXQ="), 0u);  // 1000000001:s3cret
  EXPECT_EQ(auth.account("Basic MTAwMDAwMDAwMjowdGhlcg=="), 1u);  // 1000000002:0ther
  EXPECT_FALSE(auth.account("Basic MTAwMDAwMDAwMTowdGhlcg=="));   // 1000000001:0ther
  EXPECT_FALSE(auth.account("Basic MTAwMDAwMDAwMjpzM2NyZXQ="));   // 1000000002:s3cret
  EXPECT_FALSE(auth.account("Basic MTAwMDAwMDAwMzo="));           // 1000000003:
}

}  // namespace
}  // namespace kyn::sim
