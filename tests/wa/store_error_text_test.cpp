// What the follow-up view says of the store's refusals.

#include <gtest/gtest.h>

#include "wa/store_error_text.hpp"

namespace quilmera {
namespace {

// Pairs each store error text with what the user is shown: three known causes get a French phrase,
// while the locked-database error is expected back in the database's own words.
TEST(StoreErrorText, TheUsualCausesAreSaidInFrench) {
    for (auto [error, said] : std::vector<std::pair<const char*, const char*>>{
             {"database or disk is full", "le disque est plein"},
             {"attempt to write a readonly database", "le disque refuse l’écriture"},
             {"disk I/O error", "erreur d’écriture sur le disque"},
             {"database is locked", "database is locked"},
         }) {
        EXPECT_EQ(store_error_for_user(error), said);
    }
}

}  // namespace
}  // namespace quilmera
