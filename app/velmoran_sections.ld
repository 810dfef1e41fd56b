/* Section layout of velmoran.exe. The program is a few kilobytes of code,
   constants and import tables, and every section costs a file block of 512
   bytes and a 40-byte header; so it has three, the fewest whose headers fit
   in one block: code with everything read-only (constants and the import
   tables but for the address table), writable data (the import address
   table, which the loader fills, and the program's storage), and the base
   relocations that let the image load at any address. Unwind tables (only
   libgcc's arithmetic helpers bring any; nothing unwinds here) and compiler
   identification strings are dropped. */
SECTIONS
{
  /DISCARD/ :
  {
    *(.eh_frame) *(.eh_frame$*)
    *(.rdata$zzz)
    *(.comment) *(.note*)
    *(.debug*) *(.zdebug*)
  }

  .text __image_base__ + __section_alignment__ :
  {
    *(.text) *(SORT(.text$*)) *(.text.*)
    *(.rdata) *(SORT(.rdata$*)) *(.rdata.*)
    /* Nothing runs before ProgramEntry, so nothing may need a static
       constructor; the assertion below keeps this list empty. */
    VelmoranConstructorsStart = .;
    *(.ctors) *(.ctors.*) *(.dtors) *(.dtors.*) *(.init_array*) *(.fini_array*)
    VelmoranConstructorsEnd = .;

    /* The import tables, in the order of their parts, and within a part in
       the order of the import libraries' members (head, one member per
       function, tail), which their file names sort into: $2 the directory,
       $4 the lookup tables, $6 the hints and names, $7 the library names;
       $5, the address table, goes to the data. The linker fills the import
       directory and address table entries of the header from the symbols
       named after the parts that begin and end them, as image-relative
       addresses. */
    ".idata$2" = ABSOLUTE(.) - __image_base__;
    KEEP(SORT(*)(.idata$2))
    KEEP(SORT(*)(.idata$3))
    /* The directory ends with an all-zero entry of 20 bytes. */
    LONG(0) LONG(0) LONG(0) LONG(0) LONG(0)
    ".idata$4" = ABSOLUTE(.) - __image_base__;
    KEEP(SORT(*)(.idata$4))
    KEEP(SORT(*)(.idata$6))
    KEEP(SORT(*)(.idata$7))
  }
  ASSERT(VelmoranConstructorsEnd == VelmoranConstructorsStart,
         "velmoran.exe has static constructors or destructors, but no runtime runs them")

  .data BLOCK(__section_alignment__) :
  {
    *(.data) *(SORT(.data$*)) *(.data.*)
    /* The address table; the symbol after it marks its end. */
    ".idata$5" = ABSOLUTE(.) - __image_base__;
    KEEP(SORT(*)(.idata$5))
    ".idata$6" = ABSOLUTE(.) - __image_base__;
    *(.bss) *(SORT(.bss$*)) *(.bss.*) *(COMMON)
  }

  .reloc BLOCK(__section_alignment__) :
  {
    KEEP(*(.reloc))
  }
}
