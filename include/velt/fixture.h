// Fixtures: tests whose body is a member function of a class derived from a fixture class, so
// the fixture's members are in scope and its constructor and destructor set up and tear down.
//
//   struct Database {
//     Database() { db.open(":memory:"); }  // set-up; an assertion failing here fails the test
//     ~Database() { db.close(); }          // tear-down; runs when the body fails too
//     Db db;
//   };
//   VELT_TEST_F(Database, db::inserts_a_row) { VELT_ASSERT_EQ(db.insert("x"), 1); }
//
// Each test gets a fresh fixture. Attributes follow the name, as with VELT_TEST.
#pragma once

#include "registration.h"  // VELT_REGISTER_, run_void

#define VELT_TEST_F_IMPL_(id, Fixture, name, ...)                                             \
  namespace {                                                                                 \
  struct VELT_CAT_(id, _fixture) final : Fixture {                                            \
    void velt_body();                                                                         \
  };                                                                                          \
  }                                                                                           \
  static void id() {                                                                          \
    VELT_CAT_(id, _fixture) fixture;                                                          \
    fixture.velt_body();                                                                      \
  }                                                                                           \
  VELT_REGISTER_(id, name, Test, &::velt::test::detail::run_void<&id>, nullptr, __VA_ARGS__); \
  void VELT_CAT_(id, _fixture)::velt_body()

// VELT_TEST_F(Fixture, suite::name, attributes...) { body using Fixture's members }.
#define VELT_TEST_F(Fixture, name, ...) \
  VELT_TEST_F_IMPL_(VELT_CAT_(velt_test_, __COUNTER__), Fixture, name __VA_OPT__(, ) __VA_ARGS__)
