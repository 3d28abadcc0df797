// A small, lenient XML document with cursor navigation: the store of the server record file.
//
// The reader accepts what the record file needs and a little more, and refuses what would be
// lost or misread on writing it back:
//  - An element name is everything up to white space, "/" or ">", so "Ip+Port" is a name.
//  - Attributes are kept as the text that stood in the start tag and written back unchanged.
//  - Text has the predefined entities, character references and the HTML named entities decoded
//    (see XmlEntities.h). Comments, processing instructions, CDATA sections, the XML declaration
//    and a document type declaration are kept and written back.
//  - The encoding comes from a byte-order mark, else the XML declaration, else UTF-8 (see
//    XmlEncoding.h); bytes that are not valid in it make the file unreadable.
//  - Refused (the document stays empty): no root element, a second root, text outside the root,
//    an end tag that does not match, an unclosed element or markup, a start tag that ends in two
//    slashes ("<a//>", which no writer can keep apart from "<a/>" once the element holds
//    something), a NUL character, nesting deeper than kMaxDepth, a file larger than kMaxFileBytes.
// Reading is iterative and linear in the size of the file.
//
// The writer keeps the encoding and byte-order mark the document was read with (a new document is
// UTF-8 without a mark), writes no declaration of its own, puts every element on a line of its
// own without indentation, ends every line with CR LF, writes an element without content as an
// empty-element tag, and escapes "&", "<" and ">" in text. White space between elements is
// layout: the reader drops it, and text beside child elements loses its leading and trailing white
// space. A document written by the writer reads back to the same document.
//
// Position. The document has a current level (its parent element, or the document itself at the
// top), at most one current element at that level, and at most one current child of the current
// element. A new or just loaded document is at the top level with nothing current, that is
// before the root.
//
// An XmlDocument is a plain value: one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/xml/XmlEncoding.h"

class XmlDocument {
 public:
  static constexpr int32_t kMaxDepth = 256;
  static constexpr int64_t kMaxFileBytes = 4 * 1024 * 1024;

  enum class LoadStatus {
    kLoaded,      // a well-formed document with a root element
    kMissing,     // there is no file at the path
    kEmpty,       // the file holds no byte at all
    kUnreadable,  // it cannot be opened or read, is not a regular file, or is too large
    kMalformed,   // its bytes are not a document this reader accepts
  };

  // An empty document: no root, nothing current, UTF-8 without a byte-order mark.
  XmlDocument();

  // Replaces the document by the file's. Anything but kLoaded leaves an empty document.
  LoadStatus Load(const std::string& path);
  // The same from bytes in memory; true for a loaded document.
  bool Parse(std::string_view bytes);

  // The whole document as the bytes of its file. False only when its legacy encoding cannot be
  // opened for writing.
  bool Serialize(std::string* bytes) const;
  // Writes the whole document to the path atomically: into a new file beside it, flushed to the
  // disk, then renamed over it, so that the path holds the old content or the new, never a part.
  // The file keeps the permission bits of the one it replaces. False when any step fails; the old
  // file is then as it was and no new file is left behind. The new files that saves of the path
  // left beside it when their process died ("<name>.tmp-<pid>-<n>" of a process that no longer
  // runs) are removed first.
  bool Save(const std::string& path) const;

  const XmlEncoding& Encoding() const { return m_encoding; }
  bool HasRoot() const;

  // Finds the next element at the current level after the current one (from the first when there
  // is none), of any name or of the given name. On success it becomes current and has no current
  // child; on failure nothing changes.
  bool FindElement();
  bool FindElement(std::string_view name);

  // The current element becomes the level; its current child, if any, becomes the current element
  // there (so entering is the exact reverse of leaving, and right after a find nothing is current).
  // False when there is no current element.
  bool EnterElement();
  // The level's element becomes current again, and the element that was current becomes its current
  // child. False at the top level.
  bool LeaveLevel();

  // Finds the next child of the current element with that name after its current child (from the
  // first child when there is none); on success it becomes the current child, on failure nothing
  // changes.
  bool FindChild(std::string_view name);
  // The character data of the current child with references decoded (its text and CDATA sections
  // joined); empty when there is no current child.
  std::string ChildText() const;

  // Adds an element at the current level after the current element, or as the last of the level
  // when none is current; in an empty document it is the root. It becomes current. False (and no
  // change) for a name the reader would not read back, a second root, or more than kMaxDepth.
  bool AddElement(std::string_view name);
  // Adds a child element holding the text to the current element, after its current child or as
  // its last child when it has none; it becomes the current child. False (and no change) when no
  // element is current, for a name the reader would not read back, for text that is not UTF-8 or
  // holds NUL, or past kMaxDepth.
  bool AddChild(std::string_view name, std::string_view text);
  // Replaces the character data of the current child by the text (none for an empty text); it stays
  // the current child and keeps its attributes. False (and no change) when there is no current
  // child, when the child holds elements, comments or other markup (they would be lost), or for
  // text that is not UTF-8 or holds NUL.
  bool SetChildText(std::string_view text);
  // Removes the current element with everything inside it. The element before it at this level
  // becomes current (none when it was the first); no child is current. False when none is current.
  bool RemoveElement();

 private:
  enum class Kind : uint8_t { kDocument, kElement, kText, kCData, kComment, kInstruction, kDeclaration };
  static constexpr int32_t kNone = -1;
  static constexpr int32_t kDocumentNode = 0;

  // One node of the tree. Nodes live in m_nodes and refer to each other by index; a removed node
  // stays there, unlinked, until the document is cleared.
  struct Node {
    Kind kind = Kind::kDocument;
    // An element's name.
    std::string name;
    // Text and CDATA: the characters. An element: its attribute text as it stood in the start
    // tag. Comment, instruction, declaration: the markup between the delimiters.
    std::string content;
    int32_t parent = kNone;
    int32_t first = kNone;
    int32_t last = kNone;
    int32_t prev = kNone;
    int32_t next = kNone;
  };

  void Clear();

  // The reader, over decoded text. ParseText reads the whole text piece by piece; each Read step
  // reads the piece at the state's position (character data, a delimited piece of markup, a
  // declaration, an end tag, a start tag), adds what it holds to the tree and moves past it. Every
  // step returns false for text that is not a document this reader accepts.
  struct ParseState;
  bool ParseText(std::string_view text);
  bool ReadCharacterData(ParseState& state);
  // An instruction, a comment or a CDATA section: what stands between opening and closing.
  bool ReadDelimited(ParseState& state, Kind kind, std::string_view opening, std::string_view closing);
  bool ReadDeclaration(ParseState& state);
  bool ReadEndTag(ParseState& state);
  bool ReadStartTag(ParseState& state);
  // A node of kind holding content, the last child of parent.
  int32_t AddReadNode(int32_t parent, Kind kind, std::string_view content);
  int32_t NewNode(Kind kind);
  // Links node into parent after the sibling `after`, or as the last child when after is kNone.
  void InsertAfter(int32_t parent, int32_t after, int32_t node);
  void Unlink(int32_t node);
  // Drops layout white space of a closed element that holds child elements.
  void FinishElement(int32_t element);
  int32_t NextElement(int32_t parent, int32_t after, std::string_view name, bool anyName) const;
  int32_t Depth(int32_t node) const;
  bool HasElementChild(int32_t node) const;
  void WriteNode(int32_t node, std::string* out) const;
  void WriteInline(int32_t node, std::string* out) const;

  std::vector<Node> m_nodes;
  XmlEncoding m_encoding;
  int32_t m_level = kDocumentNode;
  int32_t m_current = kNone;
  int32_t m_currentChild = kNone;
};
