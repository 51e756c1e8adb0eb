#include "q37/vocabulary.h"

#include <gtest/gtest.h>

namespace pm::q37 {
namespace {

TEST(ErrorCodeTest, FullStringOfKnownAndUnknownCodes) {
  EXPECT_EQ(ErrorCode("i").FullString(), "EC_INIT_OK: Transfert initialisé avec succès");
  EXPECT_EQ(ErrorCode().FullString(), "EC_PM_UNKNOWN: Erreur inconnue de Plovo Manager");
  EXPECT_EQ(ErrorCode("?").FullString(), ": ");
}

}  // namespace
}  // namespace pm::q37
