" VMU sources: vmu-asm's .s files beside a game (set it by hand elsewhere: :set ft=vmuasm).
autocmd BufRead,BufNewFile *.s,*.i if getline(1, 40)->join()->match('\c\<\(jmpf\|\.org\|%macro\)\>') >= 0 | setfiletype vmuasm | endif
