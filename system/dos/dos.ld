/* The DOS executable, laid out by the linker alone: a 32-byte MZ header, then the
 * program image (code, constants, initialised data), which DOS loads at offset 0
 * of the load segment. The zeroed variables and the stack follow the image in the
 * same segment but take no file bytes.
 *
 * The header's page counts cover the header and the image only, so DOS never loads
 * what a container carries behind the program. minalloc = maxalloc = the paragraphs
 * of variables and stack: DOS gives the program exactly that, and the rest of the
 * memory stays free for the line pool (INT 21h function 48h). No relocations:
 * every address is an offset in the one segment. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

HeaderBytes = 32;
StackBytes = 4096;

SECTIONS
{
    .header 0 : AT(0)
    {
        SHORT(0x5A4D)                           /* "MZ" */
        SHORT(_file_bytes % 512)                /* bytes in the last page (0: full) */
        SHORT((_file_bytes + 511) / 512)        /* 512-byte pages, the last one partial */
        SHORT(0)                                /* relocations */
        SHORT(HeaderBytes / 16)                 /* header paragraphs */
        SHORT(_extra_paragraphs)                /* minalloc */
        SHORT(_extra_paragraphs)                /* maxalloc */
        SHORT(0)                                /* SS, relative to the load segment */
        SHORT(_stack_top)                       /* SP */
        SHORT(0)                                /* checksum (not used) */
        SHORT(_start)                           /* IP */
        SHORT(0)                                /* CS, relative to the load segment */
        SHORT(HeaderBytes - 4)                  /* the (empty) relocation table */
        SHORT(0)                                /* overlay number */
        LONG(0)
    }

    .text 0 : AT(HeaderBytes)
    {
        KEEP(*(.text.start))                    /* start.asm first: the entry point */
        *(.text.startup*)
        *(.text*)
        *(.rodata*)
        *(.data*)
        /* Nothing would run static constructors or destructors: there must be none. */
        _constructors = .;
        KEEP(*(.init_array* .ctors* .fini_array* .dtors*))
        _constructors_end = .;
        . = ALIGN(2);
    }
    _image_end = .;
    _file_bytes = HeaderBytes + _image_end;

    .bss (NOLOAD) : ALIGN(2)
    {
        __bss_start = .;
        *(.bss*)
        *(COMMON)
        . = ALIGN(2);
        __bss_end = .;
    }
    __bss_words = (__bss_end - __bss_start) / 2;
    . = ALIGN(16) + StackBytes;
    _stack_top = .;
    /* DOS allocates the image rounded up to paragraphs plus minalloc paragraphs. */
    _extra_paragraphs = (_stack_top - _image_end) / 16 + 1;

    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.group) }
}

ASSERT(_file_bytes <= 12000, "the DOS viewer must end before the section table at offset 12000")
ASSERT(_constructors_end == _constructors, "static constructors or destructors: nothing runs them here")
ASSERT(_stack_top <= 0xFFF0, "code, data and stack must fit in one 64 KB segment")
