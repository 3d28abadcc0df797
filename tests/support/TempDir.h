// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the object goes.
#pragma once

#include <string>
#include <vector>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Whole-file helpers for tests. ReadFileBytes of a missing file is empty.
std::vector<unsigned char> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Writes the viewer's settings file below a settings folder ($XDG_CONFIG_HOME): "[General]" and the
// lines. Every write gets a modification time later than the write before (in steps of 1 ms), so
// that Qt's settings cache, which reads a file again only when its size or modification time has
// changed, never keeps an earlier content of the same size written within the same millisecond.
void WriteViewerSettings(const std::string& settingsFolder, const std::string& lines);
// Writes user-dirs.dirs below a settings folder ($XDG_CONFIG_HOME) as a desktop's xdg-user-dirs
// does, naming documentsFolder the user's documents folder: where every program of the project
// takes it from (Qt's documents location).
void WriteUserDirs(const std::string& settingsFolder, const std::string& documentsFolder);
// The names in a folder (without "." and ".."), sorted; empty when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);
