/* The accessibility engine's script, carried in the executable. */
  .section .rodata.qv_axe,"a"
  .globl qv_axe_bundle_start
  .globl qv_axe_bundle_end
qv_axe_bundle_start:
  .incbin QV_AXE_BUNDLE_PATH
qv_axe_bundle_end:
  .byte 0
  .section .note.GNU-stack,"",@progbits
