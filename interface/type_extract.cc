/* libr_extract_type and its scanner. The scanner follows one rule table
 * per context (searching, comment, braced text, definition, constant,
 * name); it reads its source as it goes, so a source shared with the shell
 * is not read beyond the end of the definition. */
#include "interface/type_extract.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <new>

#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "interface/help.h"
#include "utilities/print.h"

namespace {

Tcl_Channel g_input_channel = nullptr; /* the shell's input, or NULL */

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

/* The source with as much lookahead as a rule needs. */
class Reader {
 public:
  explicit Reader(TypeExtractSource *src) : src_(src) {}
  /* Character k ahead (0 the next), or EOF. */
  int Peek(size_t k) {
    while (ahead_.size() <= k) {
      int c = ReadOne();
      if (c == EOF) return EOF;
      ahead_.push_back(c);
    }
    return ahead_[k];
  }
  /* Removes n characters (all present) and returns them. */
  std::string Take(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) {
      s.push_back(static_cast<char>(ahead_.front()));
      ahead_.pop_front();
    }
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
  TypeExtractSource *src_;
  std::deque<int> ahead_;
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

/* Length of an uppercase word at the front: uppercase letter, then
 * uppercase letters and underscores, optionally one ";", then blanks. */
size_t UppercaseWord(Reader &r) {
  if (!IsUpper(r.Peek(0))) return 0;
  size_t k = 1;
  while (IsUpper(r.Peek(k)) || r.Peek(k) == '_') k++;
  if (r.Peek(k) == ';') k++;
  while (IsBlank(r.Peek(k))) k++;
  return k;
}

class Scanner {
 public:
  Scanner(TypeExtractSource *src, TypeExtractSink *sink, const char *type, bool keep)
      : r_(src), sink_(sink), type_(type), keep_(keep) {}

  TypeExtractResult Run() {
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

 private:
  TypeExtractResult AtEnd() {
    if (r_.failed()) return TE_READ_ERROR;
    if (mode_ == kSearching || mode_ == kPendingDef || mode_ == kPendingConst) {
      return TE_NOT_FOUND;
    }
    return TE_NOT_TERMINATED;
  }

  void Copy(const std::string &text) { TypeExtractOutput(sink_, text); }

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

  void Searching() {
    if (EnterNested()) {
      pending_.clear();
      return;
    }
    if (size_t n = KeywordWithBlanks(r_, "UNIVERSAL")) {
      pending_ += r_.Take(n);
      return;
    }
    for (const char *kw : {"MODEL", "ATOM", "DEFINITION", "CONSTANT"}) {
      if (size_t n = KeywordWithBlanks(r_, kw)) {
        if (UppercaseWord(r_) > n) break;
        pending_ += r_.Take(n);
        mode_ = strcmp(kw, "CONSTANT") == 0 ? kPendingConst : kPendingDef;
        ctx_ = kNameCtx;
        return;
      }
    }
    pending_.clear();
    if (size_t n = UppercaseWord(r_)) {
      r_.Take(n);
    } else if (r_.Peek(0) == '(') {
      r_.Take(1);
    } else {
      size_t k = 0;
      for (int c = r_.Peek(0); c != EOF && c != '(' && c != '{' && !IsUpper(c);
           c = r_.Peek(++k)) {
      }
      r_.Take(k);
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
      std::string t = r_.Take(1);
      if (copy) Copy(t);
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
    if (EnterNested()) return;
    if (size_t n = KeywordWithBlanks(r_, "END")) {
      if (UppercaseWord(r_) <= n) {
        pending_ = r_.Take(n);
        mode_ = kPendingEnd;
        ctx_ = kNameCtx;
        return;
      }
    }
    if (size_t n = UppercaseWord(r_)) {
      Copy(r_.Take(n));
    } else if (r_.Peek(0) == '(') {
      Copy(r_.Take(1));
    } else {
      size_t k = 0;
      for (int c = r_.Peek(0); c != EOF && c != '(' && c != '{' && !IsUpper(c);
           c = r_.Peek(++k)) {
      }
      Copy(r_.Take(k));
    }
  }

  bool Constant() {
    if (EnterNested()) return false;
    if (r_.Peek(0) == ';') {
      r_.Take(1);
      return true;
    }
    size_t k = r_.Peek(0) == '(' ? 1 : 0;
    for (int c = r_.Peek(k); c != EOF && c != '(' && c != '{' && c != ';';
         c = r_.Peek(++k)) {
    }
    Copy(r_.Take(k));
    return false;
  }

  bool Name() {
    int c = r_.Peek(0);
    if (IsLetter(c)) {
      size_t k = 1;
      while (IsNameChar(r_.Peek(k))) k++;
      std::string name = r_.Take(k);
      std::string token = pending_ + name;
      pending_.clear();
      bool wanted = name == type_;
      if (mode_ == kPendingEnd) {
        Copy(token);
        if (wanted) return true;
        mode_ = kCopyDef;
        ctx_ = kDefinitionCtx;
      } else if (wanted) {
        Copy(token);
        mode_ = mode_ == kPendingConst ? kCopyConst : kCopyDef;
        ctx_ = mode_ == kCopyConst ? kConstantCtx : kDefinitionCtx;
      } else {
        mode_ = kSearching;
        ctx_ = kSearchCtx;
      }
      return false;
    }
    if (c == '\n' || IsBlank(c)) {
      /* A line break where the name is expected waits like a blank, and so
       * do the blanks after it. */
      pending_ += r_.Take(1);
      return false;
    }
    std::string token = pending_ + r_.Take(1);
    pending_.clear();
    Copy(token);
    mode_ = mode_ == kPendingConst ? kCopyConst : kCopyDef;
    ctx_ = mode_ == kCopyConst ? kConstantCtx : kDefinitionCtx;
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
};

int Fail(Tcl_Interp *interp, const char *a, const char *b = nullptr,
         const char *c = nullptr, const char *d = nullptr) {
  Tcl_ResetResult(interp);
  Tcl_AppendResult(interp, a, b, c, d, (char *)nullptr);
  return TCL_ERROR;
}

}  // namespace

void TypeExtractOutput(TypeExtractSink *sink, const std::string &text) {
  if (sink->result != nullptr) {
    *sink->result += text;
  } else if (sink->file != nullptr) {
    fputs(text.c_str(), sink->file);
  } else {
    Tlm_FPrintf(stdout, "%s", text.c_str());
  }
}

TypeExtractResult TypeExtractLex(TypeExtractSource *src, TypeExtractSink *sink,
                                 const char *type, int keep_comments) {
  Scanner s(src, sink, type, keep_comments != 0);
  return s.Run();
}

void Tlm_ExtractSetInputChannel(Tcl_Channel channel) { g_input_channel = channel; }

int Tlm_ExtractTypeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  int i = 1;
  bool keep = false;
  if (argc >= 2 && argv[1][0] == '-') {
    if (argv[1][1] != 'c') return Fail(interp, "Unknown switch ", argv[1]);
    keep = true;
    i = 2;
  }
  int rest = argc - i; /* type [source] [destination] */
  if (argc < 2 || argc > 5 || rest < 1 || rest > 3) {
    return Fail(interp, "Wrong number of arguments\nUsage: ", argv[0],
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
        return Fail(interp, "Error opening source file '", source, "'");
      src.file = infile;
    }
  } else {
    src.channel =
        g_input_channel != nullptr ? g_input_channel : Tcl_GetStdChannel(TCL_STDIN);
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
      return Fail(interp, "Error opening destination file '", dest, "'");
    }
    sink.file = outfile;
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
      if (sink.result != nullptr)
        Tcl_AppendResult(interp, result.c_str(), (char *)nullptr);
      return TCL_OK;
    case TE_NOT_FOUND:
      return Fail(interp, "Could not find type '", type, "'");
    case TE_NOT_TERMINATED:
      return Fail(interp, "Definition of type '", type, "' is not terminated");
    case TE_READ_ERROR:
      return Fail(interp, "libr_extract_type: ", strerror(saved_errno));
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
