// A power backend over a recording fake and a real ini file of the test's
// own.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "power/UPowerBackend.h"
#include "settings/USettings.h"
#include "support/FakePowerOps.h"
#include "support/TempDir.h"

class BackendFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigPath = Tmp.File("kiwo.ini");
    Settings = std::make_unique<TKiwoSettings>();
    Ops = std::make_shared<TFakePowerOps>();
    Backend = CreatePowerBackend(*Settings, Ops);
  }
  void TearDown() override {
    Backend.reset();
    ConfigPath.clear();
  }

  TTempDir Tmp;
  std::unique_ptr<TKiwoSettings> Settings;
  std::shared_ptr<TFakePowerOps> Ops;
  IPowerBackendRef Backend;
};
