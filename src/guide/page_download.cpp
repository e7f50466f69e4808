#include "guide/page_download.h"

void buildPageAddress(std::string*, int, const std::string&) {}
void downloadPage(const std::string&, int, const Platform&) {}
