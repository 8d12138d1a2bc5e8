#include "MathObjects/formulas/FormulaLexUnit.h"

#include "platform/SysUtils.h"

namespace kv {

void TFormulaLexicalAnalyzer::BuildMachine()
{
    TFiniteStateMachine& m = Machine;
    m.Clear();

    const TCharSet digits = CharRange('0', '9');
    const TCharSet letters = CharRange('A', 'Z') | CharRange('a', 'z');
    TCharSet lettersNoC = letters;
    lettersNoC.reset('C');
    lettersNoC.reset('c');
    TCharSet lettersNoH = letters;
    lettersNoH.reset('H');
    lettersNoH.reset('h');
    TCharSet quoted;
    quoted.set();
    quoted.reset(static_cast<unsigned char>(kEndMark));
    quoted.reset('\'');
    const char sep = DecimalSeparator();

    // States in their fixed order; 0 is the start state.
    m.AddState(false, 0);               // 0 start
    m.AddState(true, ttBlank);          // 1 blanks
    m.AddState(true, ttNumber);         // 2 integer part
    m.AddState(false, 0);               // 3 after the separator
    m.AddState(true, ttNumber);         // 4 fraction
    m.AddState(false, 0);               // 5 after E
    m.AddState(false, 0);               // 6 after the exponent sign
    m.AddState(true, ttNumber);         // 7 exponent
    m.AddState(true, ttOperator);       // 8 one-character operator
    m.AddState(true, ttOperator);       // 9 < or >
    m.AddState(true, ttOperator);       // 10 two-character comparison
    m.AddState(true, ttWord);           // 11 C
    m.AddState(true, ttWord);           // 12 CH
    m.AddState(false, 0);               // 13 CH[
    m.AddState(false, 0);               // 14 CH[ digits
    m.AddState(false, 0);               // 15 after /
    m.AddState(true, ttChannelRef);     // 16 ]
    m.AddState(false, 0);               // 17 inside quotes
    m.AddState(true, ttQuotedName);     // 18 closing quote
    m.AddState(true, ttWord);           // 19 word

    m.AddConnection(0, CharSetOf(" "), 1);
    m.AddConnection(0, digits, 2);
    m.AddConnection(0, CharSetOf("()*+-/=[]^{}"), 8);
    m.AddConnection(0, CharSetOf("<>"), 9);
    m.AddConnection(0, CharSetOf("Cc"), 11);
    m.AddConnection(0, CharSetOf("'"), 17);
    m.AddConnection(0, lettersNoC, 19);

    m.AddConnection(1, CharSetOf(" "), 1);

    m.AddConnection(2, digits, 2);
    m.AddConnection(2, CharSetOf(std::string_view(&sep, 1)), 3);

    m.AddConnection(3, digits, 4);

    m.AddConnection(4, digits, 4);
    m.AddConnection(4, CharSetOf("Ee"), 5);

    m.AddConnection(5, CharSetOf("+-"), 6);
    m.AddConnection(6, digits, 7);
    m.AddConnection(7, digits, 7);

    m.AddConnection(9, CharSetOf("<=>"), 10);

    m.AddConnection(11, CharSetOf("Hh"), 12);
    m.AddConnection(11, lettersNoH, 19);

    m.AddConnection(12, CharSetOf("["), 13);
    m.AddConnection(12, letters, 19);

    m.AddConnection(13, digits, 14);

    m.AddConnection(14, digits, 14);
    m.AddConnection(14, CharSetOf("/"), 15);
    m.AddConnection(14, CharSetOf("]"), 16);

    m.AddConnection(15, digits, 14);

    m.AddConnection(17, quoted, 17);
    m.AddConnection(17, CharSetOf("'"), 18);

    m.AddConnection(19, digits | letters, 19);

    m.Reset();
}

} // namespace kv
