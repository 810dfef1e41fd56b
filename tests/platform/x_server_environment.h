// A gtest environment that gives the whole test program one private Xvfb.
#pragma once

#include <gtest/gtest.h>

#include "tests/platform/virtual_x_server.h"

class XServerEnvironment : public ::testing::Environment {
 public:
  XServerEnvironment() = default;
  // A server with this screen ("WxHxD"), reached over TCP when tcp is set.
  XServerEnvironment(const char* screen, bool tcp) {
    server_.screen = screen;
    server_.tcp = tcp;
  }
  void SetUp() override { ASSERT_TRUE(StartVirtualXServer(&server_)); }
  void TearDown() override { StopVirtualXServer(&server_); }
  const VirtualXServer& server() const { return server_; }

 private:
  VirtualXServer server_;
};
