// gMock is not part of velt-test's GoogleTest compatibility.
#pragma once
#error \
    "gMock is not provided by velt-test: <gmock/gmock.h> has no implementation here; only <gtest/gtest.h> is (see the README, Coming from GoogleTest)"
