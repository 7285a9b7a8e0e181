/*
 * Holds the one Seams object, built on the first call.
 */
#include "app/ProgramSeams.h"

program_seams::Seams& program_seams::seams() {
  static Seams seams;
  return seams;
}
