" Vim syntax for the VMU assembly that vmu-asm reads (our syntax and the community's dialect).
" Install: copy editors/vim/ to ~/.vim/ (or add it to 'runtimepath').
if exists("b:current_syntax")
  finish
endif
syntax case ignore
syntax iskeyword @,48-57,_,.,%

syn match vmuasmError      "\S"
syn match vmuasmOperator   "<<\|>>\|[-+*/&|^~<>=(),]"
syn match vmuasmName       "\.\=[A-Za-z_][A-Za-z0-9_.%]*"
syn match vmuasmParam      "%[A-Za-z_][A-Za-z0-9_]*"
syn match vmuasmImmediate  "#"
syn match vmuasmHere       "\$"
syn match vmuasmNumber     "\<[0-9]\+\>"
syn match vmuasmNumber     "%[01]\+\>"
syn match vmuasmNumber     "\$[0-9A-Fa-f]\+\>"
syn match vmuasmNumber     "\<0[xX][0-9A-Fa-f]\+\>"
syn match vmuasmIndirect   "@[rR][0-3]\>"
syn keyword vmuasmRegister acc b btcr c cnr ext fpr i01cr i23cr ie ip isl mcr ocr p1 p1ddr p1fcr p3 p3ddr p3int p7 pcon psw sbr sbuf0 sbuf1 scon0 scon1 sp stad t0con t0h t0hr t0l t0lr t0prr t1cnt t1hc t1hr t1lc t1lr tdr trh trl vccr vlreg vrmad1 vrmad2 vsel vtrbf xbnk
syn keyword vmuasmMnemonic add addc and be bn bne bnz bp bpc br brf bz call callf callr clr1 dbnz dec div inc jmp jmpf ld ldc ldf mov mul nop not1 or pop push ret reti rol rolc ror rorc set1 st stf sub subc xch xor
syn keyword vmuasmEqu      equ
syn match vmuasmLocal      "^\.[A-Za-z_][A-Za-z0-9_.%]*"
syn match vmuasmLabel      "\%(\.\=[A-Za-z_]\)[A-Za-z0-9_.%]*\s*:"
syn match vmuasmDirective  "\.\%(org\|byte\|word\|string\|text\|fill\|cnop\|include\|equ\)\>"
syn match vmuasmDirective  "\<\%(icon\|sprite\)\>\ze\s*\""
syn match vmuasmMacro      "^\s*%\%(macro\|endmacro\|endm\|end\)\>"
syn match vmuasmChar       "'\%([^'\\]\|\\\%(x[0-9A-Fa-f]\{1,2}\|.\)\)'"
syn match vmuasmString     '"\%([^"\\]\|\\.\)*"'
syn match vmuasmComment    ";.*$"
syn match vmuasmComment    "^\s*\*.*$"

hi def link vmuasmError     Error
hi def link vmuasmOperator  Operator
hi def link vmuasmName      Identifier
hi def link vmuasmParam     Special
hi def link vmuasmImmediate Operator
hi def link vmuasmHere      Special
hi def link vmuasmNumber    Number
hi def link vmuasmIndirect  Special
hi def link vmuasmRegister  Type
hi def link vmuasmMnemonic  Statement
hi def link vmuasmEqu       Statement
hi def link vmuasmLocal     Label
hi def link vmuasmLabel     Label
hi def link vmuasmDirective PreProc
hi def link vmuasmMacro     Macro
hi def link vmuasmChar      Character
hi def link vmuasmString    String
hi def link vmuasmComment   Comment

let b:current_syntax = "vmuasm"
