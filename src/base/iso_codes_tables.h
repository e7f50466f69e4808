// The two code tables of iso_codes.cpp, made from Debian's iso-codes lists
// (/usr/share/iso-codes/json/iso_639-2.json and iso_3166-1.json; the unit
// test compares them with those lists where they are installed). Each entry
// is five letters: the two-letter code and its three-letter code, sorted by
// the two-letter code.
#ifndef ORVANE_BASE_ISO_CODES_TABLES_H_
#define ORVANE_BASE_ISO_CODES_TABLES_H_

// ISO 639-1 -> ISO 639-2, the bibliographic form where there is one.
constexpr const char kLanguageCodes[] =
    "aaaar" "ababk" "aeave" "afafr" "akaka" "amamh" "anarg" "arara" "asasm" "avava" "ayaym"
    "azaze" "babak" "bebel" "bgbul" "bhbih" "bibis" "bmbam" "bnben" "botib" "brbre" "bsbos"
    "cacat" "ceche" "chcha" "cocos" "crcre" "cscze" "cuchu" "cvchv" "cywel" "dadan" "deger"
    "dvdiv" "dzdzo" "eeewe" "elgre" "eneng" "eoepo" "esspa" "etest" "eubaq" "faper" "ffful"
    "fifin" "fjfij" "fofao" "frfre" "fyfry" "gagle" "gdgla" "glglg" "gngrn" "guguj" "gvglv"
    "hahau" "heheb" "hihin" "hohmo" "hrhrv" "hthat" "huhun" "hyarm" "hzher" "iaina" "idind"
    "ieile" "igibo" "iiiii" "ikipk" "ioido" "isice" "itita" "iuiku" "jajpn" "jvjav" "kageo"
    "kgkon" "kikik" "kjkua" "kkkaz" "klkal" "kmkhm" "knkan" "kokor" "krkau" "kskas" "kukur"
    "kvkom" "kwcor" "kykir" "lalat" "lbltz" "lglug" "lilim" "lnlin" "lolao" "ltlit" "lulub"
    "lvlav" "mgmlg" "mhmah" "mimao" "mkmac" "mlmal" "mnmon" "mrmar" "msmay" "mtmlt" "mybur"
    "nanau" "nbnob" "ndnde" "nenep" "ngndo" "nldut" "nnnno" "nonor" "nrnbl" "nvnav" "nynya"
    "ococi" "ojoji" "omorm" "orori" "ososs" "papan" "pipli" "plpol" "pspus" "ptpor" "quque"
    "rmroh" "rnrun" "rorum" "rurus" "rwkin" "sasan" "scsrd" "sdsnd" "sesme" "sgsag" "sisin"
    "skslo" "slslv" "smsmo" "snsna" "sosom" "sqalb" "srsrp" "ssssw" "stsot" "susun" "svswe"
    "swswa" "tatam" "tetel" "tgtgk" "ththa" "titir" "tktuk" "tltgl" "tntsn" "toton" "trtur"
    "tstso" "tttat" "twtwi" "tytah" "uguig" "ukukr" "ururd" "uzuzb" "veven" "vivie" "vovol"
    "wawln" "wowol" "xhxho" "yiyid" "yoyor" "zazha" "zhchi" "zuzul";

// ISO 3166-1 alpha-2 -> alpha-3.
constexpr const char kCountryCodes[] =
    "ADAND" "AEARE" "AFAFG" "AGATG" "AIAIA" "ALALB" "AMARM" "AOAGO" "AQATA" "ARARG" "ASASM"
    "ATAUT" "AUAUS" "AWABW" "AXALA" "AZAZE" "BABIH" "BBBRB" "BDBGD" "BEBEL" "BFBFA" "BGBGR"
    "BHBHR" "BIBDI" "BJBEN" "BLBLM" "BMBMU" "BNBRN" "BOBOL" "BQBES" "BRBRA" "BSBHS" "BTBTN"
    "BVBVT" "BWBWA" "BYBLR" "BZBLZ" "CACAN" "CCCCK" "CDCOD" "CFCAF" "CGCOG" "CHCHE" "CICIV"
    "CKCOK" "CLCHL" "CMCMR" "CNCHN" "COCOL" "CRCRI" "CUCUB" "CVCPV" "CWCUW" "CXCXR" "CYCYP"
    "CZCZE" "DEDEU" "DJDJI" "DKDNK" "DMDMA" "DODOM" "DZDZA" "ECECU" "EEEST" "EGEGY" "EHESH"
    "ERERI" "ESESP" "ETETH" "FIFIN" "FJFJI" "FKFLK" "FMFSM" "FOFRO" "FRFRA" "GAGAB" "GBGBR"
    "GDGRD" "GEGEO" "GFGUF" "GGGGY" "GHGHA" "GIGIB" "GLGRL" "GMGMB" "GNGIN" "GPGLP" "GQGNQ"
    "GRGRC" "GSSGS" "GTGTM" "GUGUM" "GWGNB" "GYGUY" "HKHKG" "HMHMD" "HNHND" "HRHRV" "HTHTI"
    "HUHUN" "IDIDN" "IEIRL" "ILISR" "IMIMN" "ININD" "IOIOT" "IQIRQ" "IRIRN" "ISISL" "ITITA"
    "JEJEY" "JMJAM" "JOJOR" "JPJPN" "KEKEN" "KGKGZ" "KHKHM" "KIKIR" "KMCOM" "KNKNA" "KPPRK"
    "KRKOR" "KWKWT" "KYCYM" "KZKAZ" "LALAO" "LBLBN" "LCLCA" "LILIE" "LKLKA" "LRLBR" "LSLSO"
    "LTLTU" "LULUX" "LVLVA" "LYLBY" "MAMAR" "MCMCO" "MDMDA" "MEMNE" "MFMAF" "MGMDG" "MHMHL"
    "MKMKD" "MLMLI" "MMMMR" "MNMNG" "MOMAC" "MPMNP" "MQMTQ" "MRMRT" "MSMSR" "MTMLT" "MUMUS"
    "MVMDV" "MWMWI" "MXMEX" "MYMYS" "MZMOZ" "NANAM" "NCNCL" "NENER" "NFNFK" "NGNGA" "NINIC"
    "NLNLD" "NONOR" "NPNPL" "NRNRU" "NUNIU" "NZNZL" "OMOMN" "PAPAN" "PEPER" "PFPYF" "PGPNG"
    "PHPHL" "PKPAK" "PLPOL" "PMSPM" "PNPCN" "PRPRI" "PSPSE" "PTPRT" "PWPLW" "PYPRY" "QAQAT"
    "REREU" "ROROU" "RSSRB" "RURUS" "RWRWA" "SASAU" "SBSLB" "SCSYC" "SDSDN" "SESWE" "SGSGP"
    "SHSHN" "SISVN" "SJSJM" "SKSVK" "SLSLE" "SMSMR" "SNSEN" "SOSOM" "SRSUR" "SSSSD" "STSTP"
    "SVSLV" "SXSXM" "SYSYR" "SZSWZ" "TCTCA" "TDTCD" "TFATF" "TGTGO" "THTHA" "TJTJK" "TKTKL"
    "TLTLS" "TMTKM" "TNTUN" "TOTON" "TRTUR" "TTTTO" "TVTUV" "TWTWN" "TZTZA" "UAUKR" "UGUGA"
    "UMUMI" "USUSA" "UYURY" "UZUZB" "VAVAT" "VCVCT" "VEVEN" "VGVGB" "VIVIR" "VNVNM" "VUVUT"
    "WFWLF" "WSWSM" "YEYEM" "YTMYT" "ZAZAF" "ZMZMB" "ZWZWE";

#endif  // ORVANE_BASE_ISO_CODES_TABLES_H_
