#include "voice/languages/singing_languages.h"

#include <cstring>
#include <string>

namespace {

struct FixedId {
  const char* code;
  uint16_t id;
};
constexpr FixedId kFixedIds[] = {{"fre-0", 1}, {"fre-1", 2}, {"eng-0", 3}, {"enu-0", 4}, {"lat-0", 5}, {"spa-0", 6},
                                 {"ita-0", 7}, {"fin-0", 8}, {"jpn-0", 9}, {"ger-0", 10}, {"oci-0", 11}};

// Two-letter codes and the three-letter codes our language folders use (the
// bibliographic forms: "ger", "fre", "gre"...); "us" is the program's own
// American English and "jp" Japanese. Pairs of 2 + 3 letters, one string.
constexpr const char kXmlLanguages[] =
    "aaaar" "ababk" "aeave" "afafr" "akaka" "amamh" "anarg" "arara" "asasm" "avava" "ayaym" "azaze" "babak"
    "bebel" "bgbul" "bhbih" "bibis" "bmbam" "bnben" "botib" "brbre" "bsbos" "cacat" "ceche" "chcha" "cocos"
    "crcre" "csces" "cuchu" "cvchv" "cywel" "dadan" "deger" "dvdiv" "dzdzo" "eeewe" "elgre" "eneng" "eoepo"
    "esspa" "etest" "eubaq" "faper" "ffful" "fifin" "fjfij" "fofao" "frfre" "fyfry" "gagle" "gdgla" "glglg"
    "gngrn" "guguj" "gvglv" "hahau" "heheb" "hihin" "hohmo" "hrhrv" "hthat" "huhun" "hyarm" "hzher" "iaina"
    "idind" "ieile" "igibo" "iiiii" "ikipk" "ioido" "isice" "itita" "iuiku" "jpjpn" "jvjav" "kageo" "kgkon"
    "kikik" "kjkua" "kkkaz" "klkal" "kmkhm" "knkan" "kokor" "krkau" "kskas" "kukur" "kvkom" "kwcor" "kykir"
    "lalat" "lbltz" "lglug" "lilim" "lnlin" "lolao" "ltlit" "lulub" "lvlav" "mgmlg" "mhmah" "mimao" "mkmac"
    "mlmal" "mnmon" "mrmar" "msmay" "mtmlt" "mybur" "nanau" "nbnob" "ndnde" "nenep" "ngndo" "nldut" "nnnno"
    "nonor" "nrnbl" "nvnav" "nynya" "ococi" "ojoji" "omorm" "orori" "ososs" "papan" "pipli" "plpol" "pspus"
    "ptpor" "quque" "rmroh" "rnrun" "rorum" "rurus" "rwkin" "sasan" "scsrd" "sdsnd" "sesme" "sgsag" "sisin"
    "skslo" "slslv" "smsmo" "snsna" "sosom" "sqalb" "srsrp" "ssssw" "stsot" "susun" "svswe" "swswa" "tatam"
    "tetel" "tgtgk" "ththa" "titir" "tktuk" "tltgl" "tntsn" "toton" "trtur" "tstso" "tttat" "twtwi" "tytah"
    "uguig" "ukukr" "usenu" "ururd" "uzuzb" "veven" "vivie" "vovol" "wawln" "wowol" "xhxho" "yiyid" "yoyor" "zazha"
    "zhchi" "zuzul";

}  // namespace

uint16_t LanguageCodeToId(const char* code) {
  if (!code || std::strlen(code) != 5) return 0;
  for (const FixedId& f : kFixedIds)
    if (std::strcmp(code, f.code) == 0) return f.id;
  const auto c = [code](int i) { return static_cast<int32_t>(static_cast<unsigned char>(code[i])); };
  return static_cast<uint16_t>(((c(0) * 676 + c(1) * 26 + c(2)) * 3 + c(4) - 8013) & 0xFFFF);
}

bool IsFixedLanguageCode(const char* code) {
  if (!code) return false;
  for (const FixedId& f : kFixedIds)
    if (std::strcmp(code, f.code) == 0) return true;
  return false;
}

uint16_t XmlLangToLanguageId(const char* value) {
  if (!value || std::strlen(value) != 2) return 0;
  for (const char* p = kXmlLanguages; p[0] && p[1]; p += 5)
    if (p[0] == value[0] && p[1] == value[1]) {
      const std::string code = std::string(p + 2, 3) + "-0";
      return LanguageCodeToId(code.c_str());
    }
  return 0;
}
