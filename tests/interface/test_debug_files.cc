// The debugger's file commands and help list through a real interpreter:
// the system dump in both forms, the matrix files against the matrix
// package's own writers, and dbghelp.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "solver/linsolqr.h"
#include "solver/mtx.h"
#include "tests/interface/debug_fixture.h"

namespace {

using interface_test::Err;
using interface_test::Ok;

// Runs the dump and plot commands, reads back the file each one wrote and compares it with stored
// expected text or with the text of a direct call to a matrix writer. Written makes that second
// kind of reference: it runs the given writer on a scratch file and returns the contents as a
// string. The matrix tests solve first and only then take matrix pointers and build references, so
// that reference and command output describe the same matrix state.
class DebugFilesTest : public interface_test::DebuggerTest {
 protected:
  // What a writer puts in a file, as text.
  template <typename Writer>
  std::string Written(Writer write) {
    const std::string path = File("reference.txt");
    FILE *fp = fopen(path.c_str(), "w");
    // A fatal ASSERT would not compile here, because it returns void and this function returns a
    // string.
    EXPECT_NE(fp, nullptr);
    Quiet([&] { write(fp); });
    // Closing flushes the stdio buffer; reading the path before this could give a short or empty
    // text.
    fclose(fp);
    return Read(path);
  }
};

TEST_F(DebugFilesTest, SystemDumpInBothForms) {
  Build("d", "dbg_plant");
  const std::string f = File("sys.txt");
  interface_test::Printed p = RunPrinted("dbg_write_slv0_sys " + f);
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(Read(f), Expected("dbg_plant_sys.expected"));
  // The second dump goes to the same path, so it also has to replace the first text, not append to
  // it.
  p = RunPrinted("dbg_write_slv0_xsys " + f);
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(Read(f), Expected("dbg_plant_xsys.expected"));
  // a folder that does not exist: refused, and no file
  const std::string missing = File("missing-dir") + "/sys.txt";
  p = RunPrinted("dbg_write_slv0_sys " + missing);
  EXPECT_EQ(p.answer, Err("dbg_write_slv0_sys file open failed. system not written."));
  EXPECT_FALSE(Exists(missing));
}

TEST_F(DebugFilesTest, ObjectiveWithoutRelations) {
  Build("o", "dbg_objective_only", false);
  const std::string f = File("obj.txt");
  interface_test::Printed p = RunPrinted("dbg_write_slv0_sys " + f);
  EXPECT_EQ(p.answer, Ok(""));
  const std::string text = Read(f);
  // The search text stops right after the iterations label, so the number printed there is not
  // pinned.
  EXPECT_NE(text.find("Objective: \"MINIMIZE x * x\"\n\nBoundaries:  0\n\nRelations: 0\n"
                      "Iterations:  "),
            std::string::npos)
      << text;
}

TEST_F(DebugFilesTest, CoefficientMatrixInEveryForm) {
  Build("d", "dbg_plant");
  ASSERT_EQ(RunQuiet("slv_solve"), Ok(""));
  mtx_matrix_t mtx = slv_get_sys_mtx(g_solvsys_cur);
  const int32_t rank = mtx_assigned_rank(mtx);
  mtx_region_t region;
  // Region bounds are inclusive, hence rank - 1: a rank of 5 gives rows and columns 0 to 4. The
  // mtx form below takes the entire matrix instead.
  mtx_make_region(&region, 0, rank - 1, 0, rank - 1);
  const std::string f = File("coeff.txt");
  struct Case {
    const char *form;
    std::string want;
  } cases[] = {
      {"plot", Written([&](FILE *fp) { mtx_write_region_plot(fp, mtx, &region); })},
      {"mtx", Written([&](FILE *fp) { mtx_write_region(fp, mtx, mtx_ENTIRE_MATRIX); })},
      {"smms", Written([&](FILE *fp) { mtx_write_region_smms(fp, mtx, &region, 1); })},
      {"csr", Written([&](FILE *fp) { mtx_write_region_csr(fp, mtx, &region, 1); })},
  };
  for (const Case &c : cases) {
    interface_test::Printed p = RunPrinted("dbg_mtxwriteplot " + f + " coeff " + c.form);
    EXPECT_EQ(p.answer, Ok("")) << c.form;
    EXPECT_EQ(Read(f), c.want) << c.form;
    // Without this, a writer that wrote nothing would match an equally empty command file and
    // pass.
    EXPECT_FALSE(c.want.empty()) << c.form;
  }
  // an unknown form leaves an empty file
  interface_test::Printed p = RunPrinted("dbg_mtxwriteplot " + f + " coeff xyz");
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(p.err, "Unknown format in dbg_mtxwrite\n");
  EXPECT_EQ(Read(f), "");
}

TEST_F(DebugFilesTest, FactorsOfTheNewtonClient) {
  const std::string nomatrix =
      "Null matrix found. Either this solver doesn't share\n"
      "matrices or this system not presolved/inverted.\n";
  const std::string f = File("inverse.txt");
  Build("d", "dbg_plant", false);
  interface_test::Printed p = RunPrinted("dbg_mtxwriteplot " + f + " inv csr");
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(p.err, nomatrix);
  EXPECT_EQ(Read(f), "");
  ASSERT_EQ(RunQuiet("slv_presolve"), Ok(""));
  ASSERT_EQ(RunQuiet("slv_solve"), Ok(""));
  linsolqr_system_t lsys = slv_get_linsolqr_sys(g_solvsys_cur);
  mtx_matrix_t factors = linsolqr_get_factors(lsys);
  ASSERT_NE(factors, nullptr);
  const double *rhs = linsolqr_get_rhs(lsys, 1);
  ASSERT_NE(rhs, nullptr);
  const int32_t order = mtx_order(factors);
  mtx_region_t region;
  mtx_make_region(&region, 0, order - 1, 0, order - 1);
  std::string want =
      Written([&](FILE *fp) { mtx_write_region_csr(fp, factors, &region, 1); });
  // The command follows the matrix with one right-hand side value per column, in the current
  // column order. rhs is indexed by original column, so if original column 3 now sits at position
  // 0, the first line holds rhs[3].
  for (int32_t i = 0; i < order; i++) {
    char line[40];
    snprintf(line, sizeof line, "%20.8e\n", rhs[mtx_org_of_col(factors, i)]);
    want += line;
  }
  want += "\n\n";
  p = RunPrinted("dbg_mtxwriteplot " + f + " inverse csr");
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(Read(f), want);
  // another client has no factors to plot
  ASSERT_EQ(RunQuiet("slv_select_solver " + std::to_string(fake_)).code, TCL_OK);
  p = RunPrinted("dbg_mtxwriteplot " + f + " inv smms");
  EXPECT_EQ(p.answer, Ok(""));
  // Two messages, in this order: the client is turned down first, then the missing matrix is
  // reported as it was before presolve.
  EXPECT_EQ(p.err, "This solver is not supported for inverse plotting\n" + nomatrix);
  EXPECT_EQ(Read(f), "");
}

TEST_F(DebugFilesTest, HelpLists) {
  interface_test::Printed p = RunPrinted("dbghelp");
  std::vector<std::string> names = Words(p.answer.result);
  EXPECT_EQ(names.size(), 29u);
  EXPECT_EQ(p.answer, Ok(Expected("dbghelp_names.expected")));
  p = RunPrinted("dbghelp s");
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(p.out, Expected("dbghelp_short.expected"));
  p = RunPrinted("dbghelp l");
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(p.out, Expected("dbghelp_long.expected"));
}

}  // namespace
