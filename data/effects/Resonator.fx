Debut
  Nom "Resonator"
  Commentaire "A fixed resonant peak at 900 Hz"
  ActiviteResonateur 2
  DebutResonateurFixe
    Frequence 900
    Resonance 70
    Gain 60
  FinResonateurFixe
Fin
