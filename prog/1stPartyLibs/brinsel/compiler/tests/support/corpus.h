#pragma once
// The script corpus (tests/corpus/NAME.brn with NAME.out, and NAME.err for scripts that
// fail) and the mutations that the robustness tables make of it.
#include <cstdint>
#include <string>
#include <vector>

struct CorpusScript
{
  std::string name; // file name without the folder
  std::string path;
  std::string source;
  std::string expected_out;
  std::vector<std::string> expected_err; // lines that stderr must contain; empty: must succeed
  // Values of the library the script uses beyond the core (NAME.needs, one expression a
  // line, such as a default-delegate member); it runs once they all exist.
  std::vector<std::string> needs;
  // NAME.nostream (its text says why): the script's output depends on what its compilation
  // left in the VM, so its closure stream run elsewhere differs.
  bool stream_ok = true;
  bool compile_error() const { return name.rfind("compile_", 0) == 0; }
};

// Every script of the corpus, sorted by name.
std::vector<CorpusScript> load_corpus();
// The same for another folder laid out like the corpus.
std::vector<CorpusScript> load_corpus(const std::string &dir);
std::string corpus_dir();
std::string read_file(const std::string &path);

// A reproducible source mutation: deletions, duplications, inserted tokens, replaced bytes,
// swaps and cuts, one to three of them.
std::string mutate(const std::string &src, uint64_t seed);
