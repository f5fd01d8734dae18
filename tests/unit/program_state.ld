/* The program's variables (skeleton/, password/, quendrik/: the objects of
   the program_* libraries, built with -fdata-sections) in one output section
   between two symbols, placed after the other data. */
SECTIONS
{
  .program_state : ALIGN(64)
  {
    __program_state_start = .;
    *program_*.dir/*(.data .data.* .bss .bss.*)
    __program_state_end = .;
  }
}
INSERT AFTER .data;
