/*
 * Follows a session through its life: loaded from a cookie, saved, moved to a new id, expired, or
 * ended with its user. Request plays one web request on a clock moved by hand, and Stored reads
 * the row back by its id, so that the session in memory can be compared with the table. Loading a
 * live session moves its expiry in memory and Save writes it, which is why several tests look at
 * the row both before and after. Cookies come from model::MarshalCookie, taken from real sessions
 * or from made-up ones.
 */
#include <gtest/gtest.h>

#include "model/session.h"
#include "tests/support/assert_ok.h"
#include "tests/users/fixture.h"

namespace pm::userstest {
namespace {

using model::Session;

class SessionsTest : public UsersDbTest {
 protected:
  void SetUp() override {
    UsersDbTest::SetUp();
    SeedAdministrator();
    // No right is given to alice herself; right 1, expected on her session later, reaches her
    // through group 1000.
    alice_ = AddUser("alice", {1000});
  }

  // One request: its session loaded from `cookie` as the web layer does.
  Session Request(std::optional<std::string> cookie) {
    Session s(clock_);
    // A missing cookie and an empty one are kept apart here: the first leads to a session that is
    // not stored, the second to one that is. The view points into the parameter, which lives until
    // the call is over.
    auto st = s.Get(*map_, cookie ? std::optional<std::string_view>(*cookie) : std::nullopt);
    PM_EXPECT_OK(st);
    return s;
  }

  std::int64_t Rows() { return Count("SELECT count(*) FROM sessions"); }
  std::optional<Session> Stored(const std::string& id) {
    Session s;
    // A read that fails for whatever reason counts as "no such row" for the callers.
    if (!map_->Get(s, id).ok()) return std::nullopt;
    return s;
  }

  // Declared before the clock, which is initialized from it; members are built in the order of
  // their declaration.
  utils::Time start_ = utils::Time::UnixUTC(1'700'000'000);
  utils::ManualClock clock_{start_};
  std::int64_t alice_ = 0;
};

TEST_F(SessionsTest, NoCookieGivesAnUnstoredAnonymousSession) {
  Session first = Request(std::nullopt);
  EXPECT_EQ(first.SessionId.size(), 20u);
  EXPECT_EQ(first.UserId, 0);
  EXPECT_FALSE(first.User);
  EXPECT_TRUE(first.ExpirationDate.IsZero());
  // A zero expiry leaves the Expires attribute out, so the browser keeps the cookie for its own
  // session only.
  EXPECT_EQ(first.ToCookie(false).HeaderValue().find("Expires"), std::string::npos);
  // Saving a session that has no row does not create one.
  first.Save();
  EXPECT_EQ(Rows(), 0);

  // The next request with that cookie gets another id and a stored row.
  Session second = Request(model::MarshalCookie(first));
  // The first id was never stored, so it cannot be resumed. Bringing a cookie back is what earns
  // the visitor a row, under a new id.
  EXPECT_NE(second.SessionId, first.SessionId);
  EXPECT_EQ(second.UserId, 0);
  EXPECT_EQ(second.ExpirationDate, start_.Add(model::kSessionLifetime));
  auto row = Stored(second.SessionId);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->UserId, 0);
  EXPECT_EQ(row->ExpirationDate, start_.Add(model::kSessionLifetime));
  EXPECT_EQ(Rows(), 1);
}

TEST_F(SessionsTest, ALoginCookieResumesAndMovesTheExpiry) {
  auto login = Session::GetSession("", alice_, clock_);
  PM_ASSERT_OK(login);
  ASSERT_TRUE(Stored(login->SessionId));

  clock_.Advance(std::chrono::minutes(20));
  Session s = Request(model::MarshalCookie(*login));
  EXPECT_EQ(s.SessionId, login->SessionId);
  EXPECT_EQ(s.UserId, alice_);
  ASSERT_TRUE(s.User);
  EXPECT_EQ(s.User->Login, "alice");
  EXPECT_EQ(s.User->Groups, (std::vector<std::int64_t>{1000}));
  EXPECT_EQ(s.User->Rights, (std::vector<std::int64_t>{1}));
  // The expiry is counted again from the present request: 20 minutes passed plus a lifetime of 30
  // gives 50 minutes after the start.
  const utils::Time expiry = start_.Add(std::chrono::minutes(50));
  EXPECT_EQ(s.ExpirationDate, expiry);
  EXPECT_EQ(Stored(s.SessionId)->ExpirationDate, start_.Add(model::kSessionLifetime));  // not yet
  s.Save();
  EXPECT_EQ(Stored(s.SessionId)->ExpirationDate, expiry);
  EXPECT_EQ(Rows(), 1);
}

TEST_F(SessionsTest, EveryCookieThatMatchesNoLiveRowGetsAFreshAnonymousSession) {
  auto login = Session::GetSession("", alice_, clock_);
  PM_ASSERT_OK(login);
  // Marshals a session that was never stored, so that an id and a user can be paired at will.
  auto cookie = [](std::string sid, std::int64_t uid) {
    Session s;
    s.SessionId = std::move(sid);
    s.UserId = uid;
    return model::MarshalCookie(s);
  };
  // The first two cases hold the id of a live session with a wrong user: the id is not enough, the
  // cookie's user must match the row too. The "zz" case puts two characters that are not
  // hexadecimal before a cookie that is otherwise good.
  struct Case {
    std::string name;
    std::string cookie;
  } cases[] = {
      {"another user id", cookie(login->SessionId, 1000)},
      {"anonymous user id", cookie(login->SessionId, 0)},
      {"unknown session id", cookie("00000000000000000000", alice_)},
      {"no session id", cookie("", alice_)},
      {"not hexadecimal", "zz" + model::MarshalCookie(*login)},
      {"empty value", ""},
  };
  for (const auto& c : cases) {
    // Counted again for each case, since every one of them leaves one more anonymous row.
    const std::int64_t before = Rows();
    Session s = Request(c.cookie);
    EXPECT_NE(s.SessionId, login->SessionId) << c.name;
    EXPECT_EQ(s.UserId, 0) << c.name;
    EXPECT_FALSE(s.User) << c.name;
    EXPECT_EQ(Rows(), before + 1) << c.name;
    auto row = Stored(s.SessionId);
    ASSERT_TRUE(row) << c.name;
    EXPECT_EQ(row->UserId, 0) << c.name;
  }
  // The login's row is untouched.
  EXPECT_EQ(Stored(login->SessionId)->UserId, alice_);
}

TEST_F(SessionsTest, UpperCaseCookieResumesLikeItsLowerCaseForm) {
  auto login = Session::GetSession("", alice_, clock_);
  PM_ASSERT_OK(login);
  std::string upper = model::MarshalCookie(*login);
  // The cast matters because std::toupper is undefined for negative values, which a plain char can
  // hold.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Session s = Request(upper);
  EXPECT_EQ(s.SessionId, login->SessionId);
  EXPECT_EQ(s.UserId, alice_);
}

TEST_F(SessionsTest, ExpiredAtItsExpiryAndTheFormerUserIsNotLoaded) {
  auto login = Session::GetSession("", alice_, clock_);
  PM_ASSERT_OK(login);
  clock_.Advance(model::kSessionLifetime);  // the expiry equals the present time
  Session s = Request(model::MarshalCookie(*login));
  // A session ends at the very moment of its expiry, not just after it: with both times equal the
  // row is already refused.
  EXPECT_NE(s.SessionId, login->SessionId);
  EXPECT_EQ(s.UserId, 0);
  EXPECT_FALSE(s.User);
}

TEST_F(SessionsTest, AfterLogoutTheOldCookieNoLongerAuthenticates) {
  auto login = Session::GetSession("", alice_, clock_);
  PM_ASSERT_OK(login);
  const std::string old_cookie = model::MarshalCookie(*login);
  Session s = Request(old_cookie);
  ASSERT_EQ(s.UserId, alice_);
  const std::string old_id = s.SessionId;

  // User 0 stands for nobody. The row moves to a new id, so the old cookie finds nothing even
  // though the visitor keeps a session.
  s.RefreshSession(0);
  EXPECT_NE(s.SessionId, old_id);
  EXPECT_EQ(s.UserId, 0);
  ASSERT_TRUE(s.User);  // kept for the logout's audit entry
  EXPECT_EQ(s.User->Login, "alice");
  EXPECT_FALSE(Stored(old_id));
  auto moved = Stored(s.SessionId);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->UserId, 0);

  Session after = Request(old_cookie);
  EXPECT_EQ(after.UserId, 0);
  EXPECT_NE(after.SessionId, old_id);
  EXPECT_FALSE(after.User);
}

TEST_F(SessionsTest, DeletingAUserEndsItsSessionsWithTheDeletion) {
  auto login = Session::GetSession("", alice_, clock_);
  PM_ASSERT_OK(login);
  // A second session, of user 1000, shows that the deletion ends the sessions of the deleted user
  // and no others.
  auto other = Session::GetSession("", 1000, clock_);
  PM_ASSERT_OK(other);
  model::User alice;
  PM_ASSERT_OK(map_->Get(alice, alice_));

  // Undone with the deleting transaction...
  {
    // The session rows go within the caller's transaction, so a rollback has to bring them back.
    auto tx = Begin();
    PM_ASSERT_OK(tx->Delete(alice));
    PM_ASSERT_OK(tx->Rollback());
  }
  EXPECT_TRUE(Stored(login->SessionId));
  // ...and gone with its commit.
  {
    auto tx = Begin();
    auto n = tx->Delete(alice);
    PM_ASSERT_OK(n);
    PM_ASSERT_OK(tx->Commit());
  }
  EXPECT_FALSE(Stored(login->SessionId));
  EXPECT_TRUE(Stored(other->SessionId));
  Session s = Request(model::MarshalCookie(*login));
  EXPECT_EQ(s.UserId, 0);
  EXPECT_NE(s.SessionId, login->SessionId);
  EXPECT_FALSE(s.User);
}

TEST_F(SessionsTest, ASessionWhoseUserRowVanishedResumesAsAnonymous) {
  auto login = Session::GetSession("", alice_, clock_);
  PM_ASSERT_OK(login);
  // Removed behind the model's back: the session row survives.
  PM_ASSERT_OK(map_->Exec("DELETE FROM users WHERE id=$1", alice_));
  Session s = Request(model::MarshalCookie(*login));
  EXPECT_EQ(s.SessionId, login->SessionId);
  EXPECT_EQ(s.UserId, 0);
  EXPECT_FALSE(s.User);
  // Loading changed the user to 0 in memory; the save carries that into the row.
  s.Save();
  EXPECT_EQ(Stored(s.SessionId)->UserId, 0);
}

TEST_F(SessionsTest, AFreshSessionThatCannotBeStoredFailsTheLoad) {
  PM_ASSERT_OK(map_->Exec("ALTER TABLE sessions RENAME TO sessions_away"));
  Session s(clock_);
  // An empty cookie is used rather than none, because it makes the load insert a row, which fails
  // while the table is away.
  auto st = s.Get(*map_, std::string_view(""));
  // The table gets its name back before the ASSERT, which would otherwise leave the test with the
  // table still renamed.
  PM_ASSERT_OK(map_->Exec("ALTER TABLE sessions_away RENAME TO sessions"));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(),
            "Cannot get session (Error : relation \"sessions\" does not exist)");
  // Without a cookie nothing is stored, so nothing can fail.
  PM_ASSERT_OK(map_->Exec("ALTER TABLE sessions RENAME TO sessions_away"));
  auto no_cookie = s.Get(*map_, std::nullopt);
  s.Save();  // only logged
  PM_ASSERT_OK(map_->Exec("ALTER TABLE sessions_away RENAME TO sessions"));
  PM_EXPECT_OK(no_cookie);
}

TEST_F(SessionsTest, SessionIdsNeverReachTheSqlTrace) {
  auto login = Session::GetSession("", alice_, clock_);
  PM_ASSERT_OK(login);
  Session s = Request(model::MarshalCookie(*login));
  s.Save();
  // The refresh replaces the id, so the former one is kept: both must be absent from the trace.
  const std::string before = s.SessionId;
  s.RefreshSession(0);
  const std::string trace = sql_trace_->Take();
  EXPECT_NE(trace.find("sessions"), std::string::npos) << trace;
  EXPECT_EQ(trace.find(before), std::string::npos) << trace;
  EXPECT_EQ(trace.find(s.SessionId), std::string::npos) << trace;
}

}  // namespace
}  // namespace pm::userstest
