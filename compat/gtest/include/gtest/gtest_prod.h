// FRIEND_TEST, for production code that lets a test see its private members.
#pragma once

#ifndef FRIEND_TEST
#define FRIEND_TEST(suite, name) friend class suite##_##name##_Test
#endif
