// A fixture that gives each test a config folder and a home of its own (XDG_CONFIG_HOME and HOME
// in a TempDir), so that no test reads or writes the user's real settings or key.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

class UserConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Keep("XDG_CONFIG_HOME", &m_keptConfig);
    Keep("HOME", &m_keptHome);
    ::setenv("XDG_CONFIG_HOME", m_dir.File("config").c_str(), 1);
    ::setenv("HOME", m_dir.File("home").c_str(), 1);
  }
  void TearDown() override {
    Restore("XDG_CONFIG_HOME", m_keptConfig);
    Restore("HOME", m_keptHome);
  }

  std::string ConfigFolder() const { return m_dir.File("config/velmora"); }
  std::string SettingsIni() const { return m_dir.File("config/velmora/settings.ini"); }
  std::string KeyFile() const { return m_dir.File("config/velmora/password.key"); }
  std::string File(const std::string& name) const { return m_dir.File(name); }
  const std::string& Dir() const { return m_dir.Path(); }

  static unsigned ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0xFFFFu;
  }

 private:
  static void Keep(const char* name, std::string* kept) {
    const char* value = std::getenv(name);
    *kept = value != nullptr ? std::string(value) : std::string("\x01unset");
  }
  static void Restore(const char* name, const std::string& kept) {
    if (kept == "\x01unset") {
      ::unsetenv(name);
    } else {
      ::setenv(name, kept.c_str(), 1);
    }
  }

  TempDir m_dir;
  std::string m_keptConfig;
  std::string m_keptHome;
};
