#include "run/receiver_settings.h"

bool readReceiverSettings(const Platform& platform, ReceiverSettings* settings) {
  (void)platform;
  (void)settings;
  return false;
}
