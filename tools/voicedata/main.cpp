// cavelo-voicedata SUBCOMMAND ARGUMENTS: the build's converter of the
// singing voice's data. Each subcommand reads authored sources from
// data/voice/ and writes the files the program reads.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/tool_cli.h"
#include "voicedata/subcommands.h"
#include "voicedata/voicedata.h"

namespace {

struct Subcommand {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};
constexpr Subcommand kSubcommands[] = {
    {"fragments", RunFragments, "TABLE OUTPUT [--parametric-only]: the voice fragments file from data/voice/fragments.tsv"},
    {"rules", voicedata::RunRules, "--english LEXICON --table SAMPA_TABLE OUT.dic: English rules learned from a lexicon"},
    {"lyrics", voicedata::RunLyrics, "--list CODE=WORDLIST... OUTDIR: the lyrics samples of each language"},
    {"langmodel", voicedata::RunLangModel, "--languages DIR --lyrics DIR OUT: the lyrics language model"},
    {"langcheck", voicedata::RunLangCheck, "--languages DIR --model FILE ...: the model's guesses checked"},
};

const tools::ToolDescription kTool = {
    "cavelo-voicedata", "SUBCOMMAND ARGUMENTS",
    "Builds the singing voice's data files from their authored sources. Subcommands:\n"
    "  fragments TABLE OUTPUT [--parametric-only]\n"
    "      writes the voice fragments file (\"VoiceFragments.vsv\") built from the fragment table:\n"
    "      spectral vowels, continuants and breath with their parametric twins, parametric\n"
    "      consonants; with --parametric-only every fragment parametric.\n"
    "  rules --english LEXICON --table SAMPA_TABLE OUT.dic [--held-out FILE] [--words FILE]\n"
    "      learns English pronunciation rules from a pronouncing lexicon and writes\n"
    "      them as a compiled rule file; prints the held-out figures.\n"
    "  lyrics --list CODE=WORDLIST... [--held-out DIR] OUTDIR\n"
    "      writes the lyrics samples \"<code>/<code>-words.txt\" from word lists.\n"
    "  langmodel --languages DIR --lyrics DIR OUT\n"
    "      builds the lyrics language model (\"BayesLanguage.txt\") from the samples.\n"
    "  langcheck --languages DIR --model FILE [--held-out DIR] [--lines FILE]\n"
    "      prints the model's confusion tables on held-out lines and song lines.\n"
    "Each subcommand answers --help.",
    ""};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && argv[1][0] != '-')
    for (const Subcommand& s : kSubcommands)
      if (std::strcmp(argv[1], s.name) == 0) return s.run(argc - 1, argv + 1);
  tools::Arguments args(kTool, argc, argv);
  while (args.Next()) args.Unknown();
  if (args.Stopped()) return args.ExitStatus();
  args.Require(false, "SUBCOMMAND");
  return args.ExitStatus();
}
