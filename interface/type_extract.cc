/* libr_extract_type and its scanner. The scanner follows one rule table
 * per context (searching, comment, braced text, definition, constant,
 * name); it reads its source as it goes, so a source shared with the shell
 * is not read beyond the end of the definition. */
#include "interface/type_extract.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "interface/command_util.h"
#include "interface/help.h"
#include "utilities/print.h"

namespace {

Tcl_Channel g_input_channel = nullptr; /* the shell's input, or NULL */
bool g_input_closed = false;           /* a script has closed the shell's input */

enum Mode { kSearching, kPendingDef, kPendingConst, kCopyDef, kCopyConst, kPendingEnd };
enum Context {
  kSearchCtx,
  kCommentCtx,
  kBracedCtx,
  kDefinitionCtx,
  kConstantCtx,
  kNameCtx
};

bool IsBlank(int c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}
bool IsUpper(int c) { return c >= 'A' && c <= 'Z'; }
bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameChar(int c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

/* The source with as much lookahead as a rule needs. Runs of text are
 * taken one character at a time, so the lookahead stays a few characters
 * long whatever the source holds. */
class Reader {
 public:
  explicit Reader(TypeExtractSource *src) : src_(src) {}
  /* Character k ahead (0 the next), or EOF. */
  int Peek(size_t k) {
    while (count_ <= k) {
      int c = ReadOne();
      if (c == EOF) return EOF;
      if (count_ == ring_.size()) Grow();
      ring_[(head_ + count_) & (ring_.size() - 1)] = static_cast<char>(c);
      count_++;
    }
    return static_cast<unsigned char>(ring_[(head_ + k) & (ring_.size() - 1)]);
  }
  /* Removes the next character (present) and returns it. */
  char Next() {
    Peek(0);
    assert(count_ > 0);
    char c = ring_[head_];
    head_ = (head_ + 1) & (ring_.size() - 1);
    count_--;
    return c;
  }
  /* Removes n characters (all present) and returns them. */
  std::string Take(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) s.push_back(Next());
    return s;
  }
  bool failed() const { return failed_; }

 private:
  int ReadOne() {
    if (failed_) return EOF;
    if (src_->text != nullptr) {
      unsigned char c = static_cast<unsigned char>(src_->text[src_->pos]);
      if (c == '\0') return EOF;
      src_->pos++;
      return c;
    }
    if (src_->file != nullptr) {
      int c = fgetc(src_->file);
      if (c == EOF && ferror(src_->file)) failed_ = true;
      return c;
    }
    if (src_->channel != nullptr) {
      char c;
      int n = Tcl_Read(src_->channel, &c, 1);
      if (n < 0) failed_ = true;
      return n == 1 ? static_cast<unsigned char>(c) : EOF;
    }
    return EOF;
  }
  /* Doubles the ring, keeping the characters ahead in order. */
  void Grow() {
    std::vector<char> bigger(ring_.size() * 2);
    for (size_t i = 0; i < count_; i++)
      bigger[i] = ring_[(head_ + i) & (ring_.size() - 1)];
    ring_.swap(bigger);
    head_ = 0;
  }

  TypeExtractSource *src_;
  /* The characters read but not yet taken: a ring whose size is a power of
   * two, count_ of them from head_ on. */
  std::vector<char> ring_ = std::vector<char>(64);
  size_t head_ = 0;
  size_t count_ = 0;
  bool failed_ = false;
};

/* Length of the keyword at the front followed by one or more blanks, or 0. */
size_t KeywordWithBlanks(Reader &r, const char *word) {
  size_t n = strlen(word);
  for (size_t i = 0; i < n; i++) {
    if (r.Peek(i) != word[i]) return 0;
  }
  size_t k = n;
  while (IsBlank(r.Peek(k))) k++;
  return k > n ? k : 0;
}

/* Copied text waits here and goes to the sink in pieces of this size. */
constexpr size_t kCopyChunk = 65536;

class Scanner {
 public:
  Scanner(TypeExtractSource *src, TypeExtractSink *sink, const char *type, bool keep)
      : r_(src), sink_(sink), type_(type), keep_(keep) {}

  TypeExtractResult Run() {
    TypeExtractResult result = Scan();
    Flush();
    return result;
  }

 private:
  TypeExtractResult Scan() {
    for (;;) {
      if (r_.Peek(0) == EOF) return AtEnd();
      bool done = false;
      switch (ctx_) {
        case kSearchCtx:
          Searching();
          break;
        case kCommentCtx:
          Comment();
          break;
        case kBracedCtx:
          Braced();
          break;
        case kDefinitionCtx:
          Definition();
          break;
        case kConstantCtx:
          done = Constant();
          break;
        case kNameCtx:
          done = Name();
          break;
      }
      if (done) return TE_COMPLETE;
    }
  }

  TypeExtractResult AtEnd() {
    if (r_.failed()) return TE_READ_ERROR;
    if (mode_ == kSearching || mode_ == kPendingDef || mode_ == kPendingConst) {
      return TE_NOT_FOUND;
    }
    return TE_NOT_TERMINATED;
  }

  void Copy(const std::string &text) {
    out_ += text;
    if (out_.size() >= kCopyChunk) Flush();
  }
  void Copy(char c) {
    out_ += c;
    if (out_.size() >= kCopyChunk) Flush();
  }
  void Flush() {
    if (!out_.empty()) TypeExtractOutput(sink_, out_);
    out_.clear();
  }

  /* Where a comment or braced text returns to. */
  Context Home() const {
    return mode_ == kCopyDef     ? kDefinitionCtx
           : mode_ == kCopyConst ? kConstantCtx
                                 : kSearchCtx;
  }

  bool EnterNested() {
    if (r_.Peek(0) == '(' && r_.Peek(1) == '*') {
      std::string t = r_.Take(2);
      if (keep_ && mode_ != kSearching) Copy(t);
      ctx_ = kCommentCtx;
      depth_ = 1;
      return true;
    }
    if (r_.Peek(0) == '{') {
      std::string t = r_.Take(1);
      if (mode_ != kSearching) Copy(t);
      ctx_ = kBracedCtx;
      depth_ = 1;
      return true;
    }
    return false;
  }

  /* Double-quoted text, through its closing quote (a backslash escapes the
   * next character), is copied or skipped whole: braces and keywords in it
   * mean nothing. false when no quote is next. */
  bool Quoted(bool copy) {
    if (r_.Peek(0) != '"') return false;
    char c = r_.Next();
    if (copy) Copy(c);
    for (int p = r_.Peek(0); p != EOF; p = r_.Peek(0)) {
      c = r_.Next();
      if (copy) Copy(c);
      if (c == '"') break;
      if (c == '\\' && r_.Peek(0) != EOF) {
        c = r_.Next();
        if (copy) Copy(c);
      }
    }
    return true;
  }

  /* An uppercase word: an uppercase letter, then uppercase letters and
   * underscores, optionally one ";", then blanks. */
  void UppercaseWord(bool copy) {
    auto take = [&] {
      char c = r_.Next();
      if (copy) Copy(c);
    };
    take();
    while (IsUpper(r_.Peek(0)) || r_.Peek(0) == '_') take();
    if (r_.Peek(0) == ';') take();
    while (IsBlank(r_.Peek(0))) take();
  }

  /* Other text up to the next character that may begin a rule: "(", "{",
   * a double quote, and an uppercase letter (a ";" in a constant). */
  void OtherText(bool copy, bool constant) {
    for (int c = r_.Peek(0); c != EOF && c != '(' && c != '{' && c != '"';
         c = r_.Peek(0)) {
      if (constant ? c == ';' : IsUpper(c)) break;
      char t = r_.Next();
      if (copy) Copy(t);
    }
  }

  void Searching() {
    if (EnterNested() || Quoted(false)) {
      pending_.clear();
      return;
    }
    if (size_t n = KeywordWithBlanks(r_, "UNIVERSAL")) {
      pending_ += r_.Take(n);
      return;
    }
    for (const char *kw : {"MODEL", "ATOM", "DEFINITION", "CONSTANT"}) {
      if (size_t n = KeywordWithBlanks(r_, kw)) {
        pending_ += r_.Take(n);
        mode_ = strcmp(kw, "CONSTANT") == 0 ? kPendingConst : kPendingDef;
        ctx_ = kNameCtx;
        return;
      }
    }
    pending_.clear();
    if (IsUpper(r_.Peek(0))) {
      UppercaseWord(false);
    } else if (r_.Peek(0) == '(') {
      r_.Next();
    } else {
      OtherText(false, false);
    }
  }

  void Comment() {
    bool copy = keep_ && mode_ != kSearching;
    if (r_.Peek(0) == '(' && r_.Peek(1) == '*') {
      std::string t = r_.Take(2);
      if (copy) Copy(t);
      depth_++;
    } else if (r_.Peek(0) == '*' && r_.Peek(1) == ')') {
      std::string t = r_.Take(2);
      if (copy) Copy(t);
      if (--depth_ == 0) ctx_ = Home();
    } else {
      char c = r_.Next();
      if (copy) Copy(c);
    }
  }

  void Braced() {
    bool copy = mode_ != kSearching;
    std::string t;
    if (r_.Peek(0) == '\\' && r_.Peek(1) != EOF) {
      t = r_.Take(2);
    } else {
      t = r_.Take(1);
      if (t[0] == '{') {
        depth_++;
      } else if (t[0] == '}' && --depth_ == 0) {
        ctx_ = Home();
      }
    }
    if (copy) Copy(t);
  }

  void Definition() {
    if (EnterNested() || Quoted(true)) return;
    if (size_t n = KeywordWithBlanks(r_, "END")) {
      pending_ = r_.Take(n);
      mode_ = kPendingEnd;
      ctx_ = kNameCtx;
      return;
    }
    if (size_t n = KeywordWithBlanks(r_, "METHOD")) {
      /* A METHOD's END names the method, which may be named like the
       * definition: it closes the method, not the definition. */
      Copy(r_.Take(n));
      if (IsLetter(r_.Peek(0))) {
        method_.clear();
        while (IsNameChar(r_.Peek(0))) {
          char c = r_.Next();
          method_ += c;
          Copy(c);
        }
        in_method_ = true;
      }
      return;
    }
    if (IsUpper(r_.Peek(0))) {
      UppercaseWord(true);
    } else if (r_.Peek(0) == '(') {
      Copy(r_.Next());
    } else {
      OtherText(true, false);
    }
  }

  bool Constant() {
    if (EnterNested() || Quoted(true)) return false;
    if (r_.Peek(0) == ';') {
      r_.Next();
      return true;
    }
    if (r_.Peek(0) == '(') Copy(r_.Next());
    OtherText(true, true);
    return false;
  }

  bool Name() {
    int c = r_.Peek(0);
    if (IsLetter(c)) {
      const bool at_end = mode_ == kPendingEnd;
      /* Only as much of the name is kept as a comparison needs; what is
       * copied goes out as it is read. */
      const size_t keep =
          std::max(type_.size(), at_end && in_method_ ? method_.size() : 0) + 1;
      if (at_end) Copy(pending_);
      std::string name;
      while (IsNameChar(r_.Peek(0))) {
        char ch = r_.Next();
        if (name.size() < keep) name += ch;
        if (at_end) Copy(ch);
      }
      bool wanted = name == type_;
      if (at_end) {
        pending_.clear();
        if (in_method_ && name == method_) {
          in_method_ = false;
        } else if (wanted) {
          return true;
        }
        mode_ = kCopyDef;
        ctx_ = kDefinitionCtx;
      } else if (wanted) {
        Copy(pending_ + name);
        pending_.clear();
        mode_ = mode_ == kPendingConst ? kCopyConst : kCopyDef;
        ctx_ = mode_ == kCopyConst ? kConstantCtx : kDefinitionCtx;
      } else {
        pending_.clear();
        mode_ = kSearching;
        ctx_ = kSearchCtx;
      }
      return false;
    }
    if (c == '\n' || IsBlank(c)) {
      /* A line break where the name is expected waits like a blank, and so
       * do the blanks after it. */
      pending_ += r_.Next();
      return false;
    }
    if (mode_ == kPendingEnd) {
      /* END without a name (as in "END;"): copied, and the definition
       * goes on. */
      Copy(pending_ + r_.Next());
      pending_.clear();
      mode_ = kCopyDef;
      ctx_ = kDefinitionCtx;
    } else {
      /* A definition starts only at a keyword followed by a name: this was
       * none, and the character is scanned again from the searching
       * context. */
      pending_.clear();
      mode_ = kSearching;
      ctx_ = kSearchCtx;
    }
    return false;
  }

  Reader r_;
  TypeExtractSink *sink_;
  std::string type_;
  bool keep_;
  Mode mode_ = kSearching;
  Context ctx_ = kSearchCtx;
  int depth_ = 0;
  std::string pending_; /* text kept for the next token: keyword, blanks */
  std::string method_;  /* name of the METHOD being copied */
  bool in_method_ = false;
  std::string out_; /* copied text not yet given to the sink */
};

/* The copied text as a Tcl value of its whole length: a NUL byte is
 * written in Tcl's internal form, so it neither ends nor cuts the value. */
Tcl_Obj *ResultText(const std::string &text) {
  std::string internal;
  internal.reserve(text.size());
  for (char c : text) {
    if (c == '\0') {
      internal += "\xC0\x80";
    } else {
      internal += c;
    }
  }
  return Tcl_NewStringObj(internal.data(), static_cast<int>(internal.size()));
}

}  // namespace

void TypeExtractOutput(TypeExtractSink *sink, const std::string &text) {
  if (sink->result != nullptr) {
    *sink->result += text;
  } else if (sink->file != nullptr) {
    fwrite(text.data(), 1, text.size(), sink->file);
  } else {
    /* every byte, a NUL too */
    for (size_t at = 0; at < text.size();) {
      size_t nul = text.find('\0', at);
      size_t len = (nul == std::string::npos ? text.size() : nul) - at;
      if (len > 0) Tlm_FPrintf(stdout, "%.*s", static_cast<int>(len), text.data() + at);
      at += len;
      if (at < text.size()) {
        Tlm_FPutc('\0', stdout);
        at++;
      }
    }
  }
}

TypeExtractResult TypeExtractLex(TypeExtractSource *src, TypeExtractSink *sink,
                                 const char *type, int keep_comments) {
  Scanner s(src, sink, type, keep_comments != 0);
  return s.Run();
}

void Tlm_ExtractSetInputChannel(Tcl_Channel channel) {
  g_input_channel = channel;
  g_input_closed = false;
}

void Tlm_ExtractInputClosed(void) {
  g_input_channel = nullptr;
  g_input_closed = true;
}

int Tlm_ExtractTypeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  int i = 1;
  bool keep = false;
  if (argc >= 2 && argv[1][0] == '-') {
    if (argv[1][1] != 'c') return Tlm_CmdFail(interp, "Unknown switch ", argv[1]);
    keep = true;
    i = 2;
  }
  int rest = argc - i; /* type [source] [destination] */
  if (argc < 2 || argc > 5 || rest < 1 || rest > 3) {
    return Tlm_CmdFail(interp, "Wrong number of arguments\nUsage: ", argv[0],
                       "[-c] type [source_file] [-s,destination_file]");
  }
  const char *type = argv[i];
  const char *source = rest >= 2 ? argv[i + 1] : nullptr;
  const char *dest = rest >= 3 ? argv[i + 2] : nullptr;

  TypeExtractSource src;
  FILE *infile = nullptr;
  if (source != nullptr) {
    struct TypeDescription *desc = FindType(AddSymbol(type));
    const char *text = desc != nullptr ? Tlm_ModuleString(GetModule(desc)) : nullptr;
    if (text != nullptr) {
      src.text = text;
    } else {
      infile = fopen(source, "r");
      if (infile == nullptr)
        return Tlm_CmdFail(interp, "Error opening source file '", source, "'");
      src.file = infile;
    }
  } else {
    src.channel = g_input_closed               ? nullptr
                  : g_input_channel != nullptr ? g_input_channel
                                               : Tcl_GetStdChannel(TCL_STDIN);
    if (src.channel == nullptr)
      return Tlm_CmdFail(interp, "Error opening standard input: the channel is closed");
  }
  std::string result;
  TypeExtractSink sink;
  FILE *outfile = nullptr;
  if (dest != nullptr && strncmp(dest, "-s", 2) == 0) {
    sink.result = &result;
  } else if (dest != nullptr) {
    outfile = fopen(dest, "a");
    if (outfile == nullptr) {
      if (infile != nullptr) fclose(infile);
      return Tlm_CmdFail(interp, "Error opening destination file '", dest, "'");
    }
    sink.file = outfile;
    /* Appending to the file being read would feed the scan its own output
     * for as long as the disk lasts. */
    struct stat in_st, out_st;
    if (infile != nullptr && fstat(fileno(infile), &in_st) == 0 &&
        fstat(fileno(outfile), &out_st) == 0 && in_st.st_dev == out_st.st_dev &&
        in_st.st_ino == out_st.st_ino) {
      fclose(infile);
      fclose(outfile);
      return Tlm_CmdFail(interp, "Destination file '", dest, "' is the source file");
    }
  }
  TypeExtractResult r = TE_READ_ERROR;
  int saved_errno = 0;
  /* Memory running out while scanning fails the command, never the
   * program; the files are closed below either way. */
  try {
    r = TypeExtractLex(&src, &sink, type, keep);
    saved_errno = errno;
    if (r == TE_COMPLETE) TypeExtractOutput(&sink, ";\n");
  } catch (const std::bad_alloc &) {
    r = TE_READ_ERROR;
    saved_errno = ENOMEM;
  }
  if (infile != nullptr) fclose(infile);
  if (outfile != nullptr) fclose(outfile);
  switch (r) {
    case TE_COMPLETE:
      Tcl_ResetResult(interp);
      if (sink.result != nullptr) {
        if (result.size() > static_cast<size_t>(INT_MAX) / 2)
          return Tlm_CmdFail(interp, "Definition of type '", type,
                             "' is too long for a result");
        Tcl_SetObjResult(interp, ResultText(result));
      }
      return TCL_OK;
    case TE_NOT_FOUND:
      return Tlm_CmdFail(interp, "Could not find type '", type, "'");
    case TE_NOT_TERMINATED:
      return Tlm_CmdFail(interp, "Definition of type '", type, "' is not terminated");
    case TE_READ_ERROR:
      return Tlm_CmdFail(interp, "libr_extract_type: ", strerror(saved_errno));
  }
  return TCL_ERROR;
}

char *Tlm_ExtractTypeHelp(void) {
  return HelpBuildString(
      " *  Extracts the definition of the ATOM or MODEL <type> from the specified\n"
      " *  source file (or stdin if not specified) and writes it to the specified\n"
      " *  destination file (or stdout if not specified).  Comments are stripped\n",
      " *  from the code unless the -c flag is given.  Returns TCL_OK if successful\n"
      " *  If unsuccessful, returns TCL_ERROR and puts the error message into\n"
      " *  interp->result. If -s is given instead of destination, output to interp.\n"
      " *  source_file may be an interactive string module when in TRELMO.\n",
      (char *)nullptr);
}
