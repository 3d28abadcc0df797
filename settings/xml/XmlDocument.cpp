/*
 * Reads an XML file into a tree, lets the caller walk and change it through a cursor, and writes
 * it back. The nodes live in one vector and link to each other by index, with the document node at
 * the bottom of the tree. The cursor is a level, a current element in it and a current child of
 * that; finding moves it forward, and adding inserts behind it. Loading decodes the bytes and then
 * reads one construct at a time, and a failure leaves an empty document. Saving builds all the
 * bytes first and then replaces the file by a rename.
 */
#include "settings/xml/XmlDocument.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "foundation/TextConversions.h"
#include "settings/xml/XmlEntities.h"

namespace {

// Ends each line that WriteNode writes, whatever line ends the loaded file had.
constexpr std::string_view kLineEnd = "\r\n";

bool IsXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// An empty text counts as all space.
bool IsAllSpace(std::string_view text) {
  for (char c : text) {
    if (!IsXmlSpace(c)) {
      return false;
    }
  }
  return true;
}

// The result is a view into the same characters and ends with them, so FinishElement makes a new
// string of it before it replaces the content it points into.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsXmlSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsXmlSpace(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// The end of an element name that starts at `from`: the first white space, "/" or ">".
size_t NameEnd(std::string_view text, size_t from) {
  size_t i = from;
  while (i < text.size() && !IsXmlSpace(text[i]) && text[i] != '/' && text[i] != '>') {
    ++i;
  }
  return i;
}

// The ">" that closes a start tag, skipping quoted attribute values; npos when there is none.
size_t TagEnd(std::string_view text, size_t from) {
  // 0 outside quotes, otherwise the character that must close the value: in b="1>2"> the first ">"
  // is passed over, and a single quote inside double quotes closes nothing.
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

// The ">" that closes a "<!" declaration, skipping quoted text and a bracketed internal subset.
size_t DeclarationEnd(std::string_view text, size_t from) {
  char quote = 0;
  // The number of open "[": in a [b>c]> the ">" after b lies inside the subset, and the last one
  // ends the declaration.
  int32_t brackets = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      if (brackets > 0) {
        --brackets;
      }
    } else if (c == '>' && brackets == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// True for a name that the reader reads back as the same start tag.
bool IsReadableName(std::string_view name) {
  // A leading "?" or "!" would make the written tag read back as an instruction or a declaration.
  if (name.empty() || name[0] == '?' || name[0] == '!' || !IsValidUtf8(name)) {
    return false;
  }
  for (char c : name) {
    if (IsXmlSpace(c) || c == '/' || c == '>' || c == '\0') {
      return false;
    }
  }
  return true;
}

// Meant for text between tags. Attribute text is kept and written back as it was read, so quotes
// need no escape here.
void AppendEscaped(std::string_view text, std::string* out) {
  for (char c : text) {
    switch (c) {
      case '&':
        out->append("&amp;");
        break;
      case '<':
        out->append("&lt;");
        break;
      case '>':
        out->append("&gt;");
        break;
      default:
        out->push_back(c);
    }
  }
}

// write may take fewer bytes than it is given, so the loop goes on from where it stopped; a call
// interrupted by a signal is repeated.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// "x.xml" gives ".", "/x.xml" gives "/" and "/a/x.xml" gives "/a".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The temporary files that saves of the path left behind when their process died before the
// rename: "<name>.tmp-<pid>-<n>" of a process that no longer runs. Those of a running process (this
// one included) may still become the file and stay.
void RemoveStaleTemporaries(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp-";
  DIR* folder = ::opendir(FolderOf(path).c_str());
  if (folder == nullptr) {
    return;
  }
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name(entry->d_name);
    if (name.substr(0, prefix.size()) != prefix) {
      continue;
    }
    const std::string_view rest = name.substr(prefix.size());
    // For "record.xml.tmp-812-3" the rest is "812-3": the process id is 812 and the counter "3".
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos) {
      continue;
    }
    const std::string_view counter = rest.substr(dash + 1);
    int32_t pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, pid);
    // The number must fill the whole stretch before the dash, so "81a-3" or an id too large for 32
    // bits is taken for someone else's file and stays.
    if (error != std::errc() || end != rest.data() + dash || counter.empty() ||
        counter.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    // Signal 0 sends nothing and just tests whether the process exists. An id of 0 or less would
    // address process groups, so it is ruled out first. An error other than ESRCH, such as a
    // missing permission, does not prove that the process is gone, so the file stays.
    if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) {
      continue;
    }
    ::unlinkat(::dirfd(folder), entry->d_name, 0);
  }
  ::closedir(folder);
}

// Writes a temporary file beside the target and renames it over the target, so a reader finds
// either the old content or the whole new one. The temporary is in the same folder because a
// rename cannot cross file systems.
bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
  static std::atomic<uint32_t> s_counter{0};
  RemoveStaleTemporaries(path);
  struct stat old {};
  const bool replacing = ::stat(path.c_str(), &old) == 0;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // The atomic counter gives saves running at once in this process different names. O_EXCL
    // refuses a name that exists already, and the next attempt then takes a new number; another
    // error ends the save at once.
    temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(s_counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      return false;
    }
  }
  if (fd < 0) {
    return false;
  }
  bool ok = true;
  // The rename puts a new file in the old one's place, so the old permission bits have to be
  // carried over by hand.
  if (replacing) {
    ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  }
  // The data must be on the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // The close stands on the left of the "&&" so that it runs even when an earlier step failed.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Makes the rename itself last; a folder that cannot be synced changes nothing about the result.
  const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

}  // namespace

XmlDocument::XmlDocument() {
  Clear();
}

// The document node has to be the first one added, since the other methods index it without a
// check. Node indices taken before this call are void.
void XmlDocument::Clear() {
  m_nodes.clear();
  m_nodes.emplace_back();
  m_encoding = XmlEncoding{};
  m_level = kDocumentNode;
  m_current = kNone;
  m_currentChild = kNone;
}

XmlDocument::LoadStatus XmlDocument::Load(const std::string& path) {
  Clear();
  // Not blocking: a pipe at the path must not wait for a writer (it is refused below as no regular
  // file); for a regular file the flag changes nothing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return errno == ENOENT ? LoadStatus::kMissing : LoadStatus::kUnreadable;
  }
  struct stat info {};
  // Asks about the open descriptor, not the path, so the answer concerns the very file that is
  // read below.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileBytes) {
    ::close(fd);
    return LoadStatus::kUnreadable;
  }
  std::string bytes;
  char buffer[16384];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) {
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
    if (static_cast<int64_t>(bytes.size()) > kMaxFileBytes) {
      ok = false;  // it grew while being read
      break;
    }
  }
  ::close(fd);
  if (!ok) {
    return LoadStatus::kUnreadable;
  }
  if (bytes.empty()) {
    return LoadStatus::kEmpty;
  }
  return Parse(bytes) ? LoadStatus::kLoaded : LoadStatus::kMalformed;
}

// Replaces the whole document. Nodes are added while reading, so a failure halfway needs the
// second Clear; the encoding is set last because Clear resets it.
bool XmlDocument::Parse(std::string_view bytes) {
  Clear();
  XmlEncoding encoding;
  std::string text;
  if (!DecodeXmlBytes(bytes, &encoding, &text) || !ParseText(text)) {
    Clear();
    return false;
  }
  m_encoding = encoding;
  return true;
}

// Where the reader stands: the text, the position in it, and the open elements, innermost last,
// with the document node at the bottom.
struct XmlDocument::ParseState {
  std::string_view text;
  size_t position = 0;
  std::vector<int32_t> open{kDocumentNode};
  bool rootSeen = false;

  // The list is not empty here: it starts with the document node, and ReadEndTag refuses an end
  // tag at the top level before it could remove that one.
  int32_t Parent() const { return open.back(); }
  bool TopLevel() const { return open.back() == kDocumentNode; }
  bool StartsWith(std::string_view prefix) const { return text.substr(position, prefix.size()) == prefix; }
};

bool XmlDocument::ParseText(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return false;
  }
  ParseState state{text};
  while (state.position < text.size()) {
    // Comments and CDATA are tested before the plain "<!", which is a prefix of both. Each reader
    // that succeeds moves the position past what it read, so the loop comes to an end.
    bool read = false;
    if (text[state.position] != '<') {
      read = ReadCharacterData(state);
    } else if (state.StartsWith("<?")) {
      read = ReadDelimited(state, Kind::kInstruction, "<?", "?>");
    } else if (state.StartsWith("<!--")) {
      read = ReadDelimited(state, Kind::kComment, "<!--", "-->");
    } else if (state.StartsWith("<![CDATA[")) {
      read = !state.TopLevel() && ReadDelimited(state, Kind::kCData, "<![CDATA[", "]]>");
    } else if (state.StartsWith("<!")) {
      read = ReadDeclaration(state);
    } else if (state.StartsWith("</")) {
      read = ReadEndTag(state);
    } else {
      read = ReadStartTag(state);
    }
    if (!read) {
      return false;
    }
  }
  // Just the document node may be left open, which refuses an element without its end tag; a text
  // without a root element is refused too.
  return state.open.size() == 1 && state.rootSeen;
}

int32_t XmlDocument::AddReadNode(int32_t parent, Kind kind, std::string_view content) {
  const int32_t node = NewNode(kind);
  m_nodes[node].content = std::string(content);
  // kNone puts the node behind the last child, so children keep the order of the text.
  InsertAfter(parent, kNone, node);
  return node;
}

bool XmlDocument::ReadCharacterData(ParseState& state) {
  const std::string_view text = state.text;
  size_t end = text.find('<', state.position);
  if (end == std::string_view::npos) {
    end = text.size();
  }
  const std::string_view raw = text.substr(state.position, end - state.position);
  state.position = end;
  // Outside the root element white space is accepted but not kept, and other text is refused.
  if (state.TopLevel()) {
    return IsAllSpace(raw);
  }
  AddReadNode(state.Parent(), Kind::kText, DecodeXmlText(raw));
  return true;
}

bool XmlDocument::ReadDelimited(ParseState& state, Kind kind, std::string_view opening, std::string_view closing) {
  const std::string_view text = state.text;
  const size_t begin = state.position + opening.size();
  // The search starts behind the opening, so the dashes of "<!-->" are not taken for the end of
  // the comment. The content is kept undecoded.
  const size_t close = text.find(closing, begin);
  if (close == std::string_view::npos) {
    return false;
  }
  AddReadNode(state.Parent(), kind, text.substr(begin, close - begin));
  state.position = close + closing.size();
  return true;
}

bool XmlDocument::ReadDeclaration(ParseState& state) {
  const std::string_view text = state.text;
  const size_t begin = state.position + 2;
  const size_t close = DeclarationEnd(text, begin);
  // A declaration is accepted before the root element and nowhere else.
  if (!state.TopLevel() || state.rootSeen || close == std::string_view::npos) {
    return false;
  }
  AddReadNode(state.Parent(), Kind::kDeclaration, text.substr(begin, close - begin));
  state.position = close + 1;
  return true;
}

bool XmlDocument::ReadEndTag(ParseState& state) {
  const std::string_view text = state.text;
  const size_t nameBegin = state.position + 2;
  const size_t nameEnd = NameEnd(text, nameBegin);
  const std::string_view name = text.substr(nameBegin, nameEnd - nameBegin);
  size_t k = nameEnd;
  while (k < text.size() && IsXmlSpace(text[k])) {
    ++k;
  }
  const int32_t parent = state.Parent();
  // The end tag must name the innermost open element, letter case included. White space between
  // the name and the ">" is allowed.
  if (state.TopLevel() || k >= text.size() || text[k] != '>' || m_nodes[parent].name != name) {
    return false;
  }
  // Not until the end tag is it known whether the element holds child elements, which decides what
  // happens to its white space.
  FinishElement(parent);
  state.open.pop_back();
  state.position = k + 1;
  return true;
}

bool XmlDocument::ReadStartTag(ParseState& state) {
  const std::string_view text = state.text;
  const size_t nameBegin = state.position + 1;
  const size_t nameEnd = NameEnd(text, nameBegin);
  const size_t close = TagEnd(text, nameEnd);
  if (nameEnd == nameBegin || close == std::string_view::npos) {
    return false;
  }
  if (state.TopLevel()) {
    if (state.rootSeen) {
      return false;
    }
    state.rootSeen = true;
  }
  // The open list includes the document node, so its size is the depth of the new element: 1 for
  // the root, 2 for its children.
  if (static_cast<int32_t>(state.open.size()) > kMaxDepth) {
    return false;
  }
  std::string_view attributes = Trimmed(text.substr(nameEnd, close - nameEnd));
  // For a="1" / the slash at the end marks an empty element, and a="1" is left as its attribute
  // text. A slash inside quotes is followed by the quote and so is not last.
  const bool empty = !attributes.empty() && attributes.back() == '/';
  if (empty) {
    attributes = Trimmed(attributes.substr(0, attributes.size() - 1));
    // "<a //>": attribute text that ends in "/" would be written back as an empty-element tag
    // once the element holds something, and the element's content would then stand outside it.
    if (!attributes.empty() && attributes.back() == '/') {
      return false;
    }
  }
  const int32_t element = AddReadNode(state.Parent(), Kind::kElement, attributes);
  m_nodes[element].name = std::string(text.substr(nameBegin, nameEnd - nameBegin));
  // An empty element has no end tag to wait for, so it is not opened.
  if (!empty) {
    state.open.push_back(element);
  }
  state.position = close + 1;
  return true;
}

// Adding to the vector can move all nodes, so a Node reference must not be held across this call;
// an index stays valid until Clear.
int32_t XmlDocument::NewNode(Kind kind) {
  m_nodes.emplace_back();
  m_nodes.back().kind = kind;
  return static_cast<int32_t>(m_nodes.size() - 1);
}

// Links a node that has no place yet behind a given sibling, or behind the last child when that is
// kNone. With children A and C, inserting B after A sets B's neighbours to A and C, then A's next
// and C's previous to B.
void XmlDocument::InsertAfter(int32_t parent, int32_t after, int32_t node) {
  Node& p = m_nodes[parent];
  Node& x = m_nodes[node];
  x.parent = parent;
  if (after == kNone) {
    after = p.last;
  }
  x.prev = after;
  // Still kNone after the step above means that the parent has no children, so the node becomes
  // its first.
  if (after == kNone) {
    x.next = p.first;
    p.first = node;
  } else {
    x.next = m_nodes[after].next;
    m_nodes[after].next = node;
  }
  if (x.next == kNone) {
    p.last = node;
  } else {
    m_nodes[x.next].prev = node;
  }
}

// Takes a node, with everything below it, out of its parent's list. The node must have a parent,
// which is indexed unchecked. Its slot stays in the vector until Clear, so other indices do not
// shift.
void XmlDocument::Unlink(int32_t node) {
  Node& x = m_nodes[node];
  Node& p = m_nodes[x.parent];
  if (x.prev == kNone) {
    p.first = x.next;
  } else {
    m_nodes[x.prev].next = x.next;
  }
  if (x.next == kNone) {
    p.last = x.prev;
  } else {
    m_nodes[x.next].prev = x.prev;
  }
  x.parent = x.prev = x.next = kNone;
}

bool XmlDocument::HasElementChild(int32_t node) const {
  for (int32_t c = m_nodes[node].first; c != kNone; c = m_nodes[c].next) {
    if (m_nodes[c].kind == Kind::kElement) {
      return true;
    }
  }
  return false;
}

// Beside child elements white space is taken as layout: blank texts go and the others are trimmed.
// An element without child elements keeps its text exactly, spaces included.
void XmlDocument::FinishElement(int32_t element) {
  if (!HasElementChild(element)) {
    return;
  }
  int32_t c = m_nodes[element].first;
  while (c != kNone) {
    // Taken before Unlink, which resets the node's own links.
    const int32_t next = m_nodes[c].next;
    if (m_nodes[c].kind == Kind::kText) {
      const std::string_view trimmed = Trimmed(m_nodes[c].content);
      if (trimmed.empty()) {
        Unlink(c);
      } else {
        m_nodes[c].content = std::string(trimmed);
      }
    }
    c = next;
  }
}

// The search starts behind the given sibling, not at it, or at the first child for kNone.
int32_t XmlDocument::NextElement(int32_t parent, int32_t after, std::string_view name, bool anyName) const {
  int32_t c = after == kNone ? m_nodes[parent].first : m_nodes[after].next;
  for (; c != kNone; c = m_nodes[c].next) {
    if (m_nodes[c].kind == Kind::kElement && (anyName || m_nodes[c].name == name)) {
      return c;
    }
  }
  return kNone;
}

// The document node has depth 0, the root element 1.
int32_t XmlDocument::Depth(int32_t node) const {
  int32_t depth = 0;
  for (int32_t n = node; n != kDocumentNode && n != kNone; n = m_nodes[n].parent) {
    ++depth;
  }
  return depth;
}

bool XmlDocument::HasRoot() const {
  return NextElement(kDocumentNode, kNone, {}, true) != kNone;
}

bool XmlDocument::FindElement() {
  const int32_t found = NextElement(m_level, m_current, {}, true);
  if (found == kNone) {
    return false;
  }
  m_current = found;
  m_currentChild = kNone;
  return true;
}

// Looks forward from the current element, so repeated calls go from match to match: among a, b, a
// the second call for "a" finds the third element. When there is no further match the cursor stays
// where it is.
bool XmlDocument::FindElement(std::string_view name) {
  const int32_t found = NextElement(m_level, m_current, name, false);
  if (found == kNone) {
    return false;
  }
  m_current = found;
  m_currentChild = kNone;
  return true;
}

// The current child becomes the current element of the new level, so a search there goes on behind
// it. LeaveLevel turns this back, and the order of the assignments in both matters because each
// value moves into the next place.
bool XmlDocument::EnterElement() {
  if (m_current == kNone) {
    return false;
  }
  m_level = m_current;
  m_current = m_currentChild;
  m_currentChild = kNone;
  return true;
}

bool XmlDocument::LeaveLevel() {
  if (m_level == kDocumentNode) {
    return false;
  }
  m_currentChild = m_current;
  m_current = m_level;
  m_level = m_nodes[m_level].parent;
  return true;
}

// Continues behind the current child, so children must be asked for in the order they stand in.
// After "port" a "name" before it is not found until FindElement has reset the child position.
bool XmlDocument::FindChild(std::string_view name) {
  if (m_current == kNone) {
    return false;
  }
  const int32_t found = NextElement(m_current, m_currentChild, name, false);
  if (found == kNone) {
    return false;
  }
  m_currentChild = found;
  return true;
}

// Joins the texts and CDATA sections directly inside the child, so a text split by a comment comes
// out whole. No current child and an empty one both give an empty text.
std::string XmlDocument::ChildText() const {
  std::string text;
  if (m_currentChild == kNone) {
    return text;
  }
  for (int32_t c = m_nodes[m_currentChild].first; c != kNone; c = m_nodes[c].next) {
    if (m_nodes[c].kind == Kind::kText || m_nodes[c].kind == Kind::kCData) {
      text += m_nodes[c].content;
    }
  }
  return text;
}

bool XmlDocument::AddElement(std::string_view name) {
  // The document takes one root element, and the depth limit is the reader's, so what is added
  // here can be loaded again.
  if (!IsReadableName(name) || (m_level == kDocumentNode && HasRoot()) || Depth(m_level) + 1 > kMaxDepth) {
    return false;
  }
  const int32_t element = NewNode(Kind::kElement);
  m_nodes[element].name = std::string(name);
  // The new element goes right behind the current one, or to the end of the level when there is
  // none.
  InsertAfter(m_level, m_current, element);
  m_current = element;
  m_currentChild = kNone;
  return true;
}

bool XmlDocument::AddChild(std::string_view name, std::string_view text) {
  // All checks come before the first change, so a refused call leaves the tree and the cursor as
  // they were.
  if (m_current == kNone || !IsReadableName(name) || !IsValidUtf8(text) || text.find('\0') != std::string_view::npos ||
      Depth(m_current) + 1 > kMaxDepth) {
    return false;
  }
  const int32_t element = NewNode(Kind::kElement);
  m_nodes[element].name = std::string(name);
  InsertAfter(m_current, m_currentChild, element);
  // An empty text gets no node, so the child is written as an empty-element tag.
  if (!text.empty()) {
    const int32_t textNode = NewNode(Kind::kText);
    m_nodes[textNode].content = std::string(text);
    InsertAfter(element, kNone, textNode);
  }
  m_currentChild = element;
  return true;
}

bool XmlDocument::SetChildText(std::string_view text) {
  if (m_currentChild == kNone || !IsValidUtf8(text) || text.find('\0') != std::string_view::npos) {
    return false;
  }
  // Looks through the whole content before removing anything: a comment or an element inside makes
  // the call fail with the child untouched.
  for (int32_t c = m_nodes[m_currentChild].first; c != kNone; c = m_nodes[c].next) {
    if (m_nodes[c].kind != Kind::kText && m_nodes[c].kind != Kind::kCData) {
      return false;
    }
  }
  while (m_nodes[m_currentChild].first != kNone) {
    Unlink(m_nodes[m_currentChild].first);
  }
  if (!text.empty()) {
    const int32_t textNode = NewNode(Kind::kText);
    m_nodes[textNode].content = std::string(text);
    InsertAfter(m_currentChild, kNone, textNode);
  }
  return true;
}

// Steps back to the element before the removed one, so the next FindElement meets the one that
// followed it. With a, b, c and b removed, the cursor is on a and the search finds c; with a
// removed it is on none and the search starts at b.
bool XmlDocument::RemoveElement() {
  if (m_current == kNone) {
    return false;
  }
  // Must be worked out before Unlink, which clears the link to the previous node.
  int32_t before = m_nodes[m_current].prev;
  while (before != kNone && m_nodes[before].kind != Kind::kElement) {
    before = m_nodes[before].prev;
  }
  Unlink(m_current);
  m_current = before;
  m_currentChild = kNone;
  return true;
}

// Adds no line end, since inside an element without child elements it would become part of the
// text. Just text is escaped; the other kinds were kept undecoded and go out as they came in.
void XmlDocument::WriteInline(int32_t node, std::string* out) const {
  const Node& x = m_nodes[node];
  switch (x.kind) {
    case Kind::kText:
      AppendEscaped(x.content, out);
      break;
    case Kind::kCData:
      out->append("<![CDATA[").append(x.content).append("]]>");
      break;
    case Kind::kComment:
      out->append("<!--").append(x.content).append("-->");
      break;
    case Kind::kInstruction:
      out->append("<?").append(x.content).append("?>");
      break;
    case Kind::kDeclaration:
      out->append("<!").append(x.content).append(">");
      break;
    case Kind::kElement:
    case Kind::kDocument:
      break;
  }
}

void XmlDocument::WriteNode(int32_t node, std::string* out) const {
  const Node& x = m_nodes[node];
  if (x.kind != Kind::kElement) {
    WriteInline(node, out);
    out->append(kLineEnd);
    return;
  }
  out->append("<").append(x.name);
  // For an element the content is its attribute text, quotes and references as read.
  if (!x.content.empty()) {
    out->append(" ").append(x.content);
  }
  if (x.first == kNone) {
    out->append("/>").append(kLineEnd);
    return;
  }
  out->append(">");
  // With child elements each child gets its own line, because the reader drops that white space
  // again. Without them everything stays on one line, so the text reads back exactly.
  if (HasElementChild(node)) {
    // Depth is bounded by kMaxDepth, and so is this recursion.
    out->append(kLineEnd);
    for (int32_t c = x.first; c != kNone; c = m_nodes[c].next) {
      if (m_nodes[c].kind == Kind::kText) {
        // Beside child elements a text loses its outer white space, as the reader takes it.
        const std::string_view text = Trimmed(m_nodes[c].content);
        if (!text.empty()) {
          AppendEscaped(text, out);
          out->append(kLineEnd);
        }
        continue;
      }
      WriteNode(c, out);
    }
  } else {
    for (int32_t c = x.first; c != kNone; c = m_nodes[c].next) {
      WriteInline(c, out);
    }
  }
  out->append("</").append(x.name).append(">").append(kLineEnd);
}

bool XmlDocument::Serialize(std::string* bytes) const {
  std::string text;
  // Starts below the document node, so declarations and comments around the root element keep
  // their places.
  for (int32_t c = m_nodes[kDocumentNode].first; c != kNone; c = m_nodes[c].next) {
    WriteNode(c, &text);
  }
  return EncodeXmlText(text, m_encoding, bytes);
}

bool XmlDocument::Save(const std::string& path) const {
  std::string bytes;
  // The file is not touched unless the whole document could be encoded.
  return Serialize(&bytes) && WriteFileAtomically(path, bytes);
}
